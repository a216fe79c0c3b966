/*
 * Defines the category once for all sources that include its header.
 */
#include "core/platform/log_crypto.h"

Q_LOGGING_CATEGORY(lcCrypto, "ostrel.crypto")
