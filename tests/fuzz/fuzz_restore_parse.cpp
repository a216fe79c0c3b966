// The parts of a restore that read the user's input, without the slow key derivation between
// them. First byte (modulo 3) 0: the rest is a backup text as typed (UTF-8). First byte 1: the rest is a
// payload put into a valid checked form, surrounded by white space. First byte 2: the rest is
// what the decryption gave, read as the account's key.
#include "core/crypto/base58.h"
#include "core/crypto/rsa_helper.h"
#include "core/crypto/security_service.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkText(const QString& text)
{
    const auto parts = SecurityService::parseBackupText(text);
    if (!parts)
        return;
    // Nothing of the text is lost or invented: the parts encode back to it.
    if (parts->ivText.size() != 16 || parts->cipher.size() < 16
        || Base58::encodeWithCheck(parts->ivText.toLatin1() + parts->cipher) != text.trimmed())
        std::abort();
}

void checkPayload(const QByteArray& payload)
{
    const QString encoded = Base58::encodeWithCheck(payload);
    const QString text = QStringLiteral(" \n") + encoded + QStringLiteral("\t");
    const auto parts = SecurityService::parseBackupText(text);
    // Longer texts than any backup are refused before they are decoded.
    const bool readable = payload.size() >= 32 && encoded.size() <= SecurityService::maxBackupTextLength;
    if (bool(parts) != readable)
        std::abort();
    if (parts && parts->ivText.toLatin1() + parts->cipher != payload)
        std::abort();
}

void checkKey(const QByteArray& pkcs8)
{
    const auto account = SecurityService::accountFromPkcs8(pkcs8, 1);
    if (!account)
        return;
    const auto publicKey = RsaHelper::parsePublicKeyFromX509(account->publicKeyX509);
    if (!publicKey || !(*publicKey == account->publicKey) || account->privateKeyPkcs8 != pkcs8
        || account->addressHash != RsaHelper::sha256(account->publicKeyX509)
        || Base58::decodeWithCheck(account->address) != account->addressHash || account->address.size() != 48)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        checkText(QString::fromUtf8(rest));
        break;
    case 1:
        checkPayload(rest);
        break;
    default:
        checkKey(rest);
        break;
    }
    return 0;
}
