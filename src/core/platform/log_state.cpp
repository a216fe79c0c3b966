/*
 * Gives lcState its single definition; putting it in the header would break linking.
 */
#include "core/platform/log_state.h"

Q_LOGGING_CATEGORY(lcState, "ostrel.state")
