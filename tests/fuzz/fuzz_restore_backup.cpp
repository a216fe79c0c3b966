// Any text as a backup string. First byte 0: the rest is the text as typed (UTF-8). First byte 1:
// the rest is a payload put into a valid checked form, so inputs get past the check into the
// cipher and the key parser. Restores run against a throw-away preferences file.
#include "core/crypto/base58.h"
#include "core/platform/plain_key_protection.h"
#include "core/crypto/security_service.h"
#include "core/platform/preferences.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

SecurityService& service()
{
    static QTemporaryDir dir;
    static Preferences prefs(dir.filePath(QStringLiteral("preferences.ini")));
    static SecurityService s(prefs, std::make_unique<PlainKeyProtection>());
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QString text = data[0] == 1 ? Base58::encodeWithCheck(rest) : QString::fromUtf8(rest);
    try {
        const auto account = service().restoreFromBackup(text, QStringLiteral("correct horse battery staple"));
        if (account && account->address.size() != 48)
            __builtin_trap();
    } catch (const std::exception&) {
        // Only a failing preferences write may throw; the temporary store does not fail.
        __builtin_trap();
    }
    return 0;
}
