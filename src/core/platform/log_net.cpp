/*
 * Defines lcNet in one source file, so every user links to it.
 */
#include "core/platform/log_net.h"

Q_LOGGING_CATEGORY(lcNet, "ostrel.net")
