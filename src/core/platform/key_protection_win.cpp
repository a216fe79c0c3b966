// Windows user-scoped data protection for the stored account key. No Qt here: this file is
// compile-checked on its own with the mingw-w64 cross-compiler.
#include "core/platform/dpapi_protector.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

#include <climits>

namespace {

std::optional<std::string> run(const std::string& input, bool protect)
{
    // cbData is a 32-bit DWORD: a longer input would be cut by the cast below and only part of it
    // processed.
    if (input.size() > static_cast<size_t>(ULONG_MAX))
        return std::nullopt;
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(input.size());
    // The API takes a non-const pointer but only reads the input, so the const_cast changes
    // nothing.
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(input.data()));
    DATA_BLOB out{};
    // UI_FORBIDDEN makes the call fail where it would otherwise show a prompt.
    const BOOL ok = protect
        ? CryptProtectData(&in, L"Ostrel account key", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
        : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    if (!ok || !out.pbData)
        return std::nullopt;
    std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // After unprotecting, this buffer holds the plain secret, so it is wiped before LocalFree
    // gives back what the API allocated.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

} // namespace

std::optional<std::string> DpapiProtector::protect(const std::string& secret)
{
    // A failed allocation in run() becomes none.
    try {
        return run(secret, true);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> DpapiProtector::unprotect(const std::string& blob)
{
    try {
        return run(blob, false);
    } catch (...) {
        return std::nullopt;
    }
}
