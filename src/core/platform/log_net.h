#pragma once
// The logging category "ostrel.net": the sync client, its connection and the message sends.
// It sits in platform so that every folder of core can log to it without reaching upwards.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcNet)
