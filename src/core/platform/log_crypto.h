#pragma once
// The logging category "ostrel.crypto": accounts, keys and their protection by the system.
// It sits in platform so that every folder of core can log to it without reaching upwards.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCrypto)
