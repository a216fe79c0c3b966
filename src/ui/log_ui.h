#pragma once
// The logging category "ostrel.ui": the screens' C++ side and start-up.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUi)
