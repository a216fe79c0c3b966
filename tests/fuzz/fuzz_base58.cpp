// Decodes arbitrary text as plain and checked Base58 and checks the round trips both ways.
#include "core/crypto/base58.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

namespace {

void checkText(const QString& text)
{
    const auto plain = Base58::decode(text);
    // Every valid text is canonical: re-encoding gives it back character for character.
    if (plain && Base58::encode(*plain) != text)
        std::abort();
    const auto payload = Base58::decodeWithCheck(text);
    if (payload) {
        if (!plain || plain->size() != payload->size() + 3 || Base58::encodeWithCheck(*payload) != text)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0; // the conversion is quadratic; real inputs are addresses and backup strings
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkText(QString::fromLatin1(bytes));
    checkText(QString::fromUtf8(bytes));

    // The bytes as a payload: encoding then decoding gives them back.
    const auto back = Base58::decode(Base58::encode(bytes));
    if (!back || *back != bytes)
        std::abort();
    const auto checked = Base58::decodeWithCheck(Base58::encodeWithCheck(bytes));
    if (!checked || *checked != bytes)
        std::abort();
    return 0;
}
