#pragma once
// Windows user-scoped data protection (CryptProtectData / CryptUnprotectData). Standard C++ types
// only: the implementation (key_protection_win.cpp) includes no Qt header.

#include <optional>
#include <string>

class DpapiProtector
{
public:
    // The DPAPI blob of `secret` (bytes in a std::string), or none on failure.
    static std::optional<std::string> protect(const std::string& secret);
    // The secret inside a DPAPI blob of this user, or none.
    static std::optional<std::string> unprotect(const std::string& blob);
};
