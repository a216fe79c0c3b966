#pragma once
// What a test's app context is built with: the plain key backend, so no test depends on the
// user's desktop keyring.

#include "core/platform/plain_key_protection.h"
#include "core/state/app_context.h"

#include <memory>

namespace test_context {

inline AppContext::Options plainKeys()
{
    AppContext::Options options;
    options.protection = std::make_unique<PlainKeyProtection>();
    return options;
}

} // namespace test_context
