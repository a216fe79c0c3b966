#pragma once
// The logging category "ostrel.db": the database connections and their transactions.
// It sits in platform so that every folder of core can log to it without reaching upwards.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDb)
