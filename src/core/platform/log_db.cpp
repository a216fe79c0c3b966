/*
 * Defines the ostrel.db category, the name its messages are filtered by.
 */
#include "core/platform/log_db.h"

Q_LOGGING_CATEGORY(lcDb, "ostrel.db")
