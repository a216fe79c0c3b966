/*
 * Holds the single definition behind the lcUi category that the header declares.
 */
#include "log_ui.h"

Q_LOGGING_CATEGORY(lcUi, "ostrel.ui")
