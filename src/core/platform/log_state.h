#pragma once
// The logging category "ostrel.state": the state holders, the providers, notifications and received files.
// It sits in platform so that every folder of core can log to it without reaching upwards.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcState)
