/*
 * Turns a key text and an IV text into AES-256-CFB8 output, and draws random texts from the system
 * generator. Encryption and decryption share one routine that differs only in a direction flag, so
 * both rebuild the same key and IV from the same two texts. The IV text feeds both the key
 * derivation, as salt, and the cipher's IV, so changing it changes both. No state is kept between
 * calls, and cipher failures come back as an empty optional.
 */
#include "core/crypto/aes_helper.h"

#include <QRandomGenerator>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace {

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Runs in either direction: hash the IV text, derive the key, set up the context, then stream the
// input through it. A failing step ends the call with none, so partial output never reaches the
// caller.
std::optional<QByteArray> cfb8(const QByteArray& in, const QString& keyText, const QString& ivText, bool encrypt)
{
    try {
        const QByteArray ivBytes = ivText.toUtf8();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLen = 0;
        if (EVP_Digest(ivBytes.constData(), size_t(ivBytes.size()), digest, &digestLen, EVP_sha256(), nullptr) != 1
            || digestLen != 32)
            return std::nullopt;
        // Copies the first 16 of the 32 digest bytes; decryption must cut the salt the same way or
        // it gets another key.
        const QByteArray salt(reinterpret_cast<const char*>(digest), 16);
        std::optional<QByteArray> key = AesHelper::deriveKey(keyText, salt);
        if (!key)
            return std::nullopt;
        unsigned char iv[16];
        unsigned int ivLen = 0;
        if (EVP_Digest(ivBytes.constData(), size_t(ivBytes.size()), iv, &ivLen, EVP_md5(), nullptr) != 1 || ivLen != 16)
            return std::nullopt;

        std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
        const bool ready = ctx
            && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cfb8(), nullptr,
                                 reinterpret_cast<const unsigned char*>(key->constData()), iv, encrypt ? 1 : 0)
                == 1;
        // The context holds its own key schedule by now. Wiping before the check on `ready` covers
        // the failure path too.
        OPENSSL_cleanse(key->data(), size_t(key->size()));
        if (!ready)
            return std::nullopt;

        QByteArray out(in.size(), Qt::Uninitialized);
        const auto* src = reinterpret_cast<const unsigned char*>(in.constData());
        auto* dst = reinterpret_cast<unsigned char*>(out.data());
        qsizetype done = 0;
        // EVP takes int lengths; larger inputs go through in slices (CFB-8 carries its state across).
        while (done < in.size()) {
            // An input of 3,000,000,000 bytes takes three rounds: two of 1,073,741,823 and one of
            // 852,516,354.
            const int chunk = int(qMin<qsizetype>(in.size() - done, INT_MAX / 2));
            int written = 0;
            if (EVP_CipherUpdate(ctx.get(), dst + done, &written, src + done, chunk) != 1 || written != chunk)
                return std::nullopt;
            done += chunk;
        }
        // CFB-8 holds no bytes back, so the final call must add nothing; `out` has no room beyond
        // the input's length.
        int tail = 0;
        if (EVP_CipherFinal_ex(ctx.get(), dst + done, &tail) != 1 || tail != 0)
            return std::nullopt;
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QByteArray> AesHelper::aesEncrypt256(const QByteArray& plain, const QString& keyText,
                                                   const QString& ivText)
{
    return cfb8(plain, keyText, ivText, true);
}

std::optional<QByteArray> AesHelper::aesDecrypt256(const QByteArray& cipher, const QString& keyText,
                                                   const QString& ivText)
{
    return cfb8(cipher, keyText, ivText, false);
}

std::optional<QByteArray> AesHelper::deriveKey(const QString& keyText, const QByteArray& salt)
{
    try {
        QByteArray password = keyText.toUtf8();
        QByteArray key(32, Qt::Uninitialized);
        // The size of `key` sets how many bytes are derived: 32, as AES-256 requires.
        const int ok = PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                                         reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                                         pbkdf2Iterations, EVP_sha256(), int(key.size()),
                                         reinterpret_cast<unsigned char*>(key.data()));
        OPENSSL_cleanse(password.data(), size_t(password.size()));
        if (ok != 1)
            return std::nullopt;
        return key;
    } catch (...) {
        return std::nullopt;
    }
}

QString AesHelper::getRandString(int length)
{
    constexpr int alphabetSize = int(sizeof(randAlphabet)) - 1;
    static_assert(alphabetSize == 62);
    // Bytes of 248 and above are dropped: 248 = 4 * 62, so byte % 62 is exactly uniform.
    constexpr int limit = 256 - 256 % alphabetSize;
    QString out;
    if (length <= 0)
        return out;
    out.reserve(length);
    QRandomGenerator* source = QRandomGenerator::system();
    quint32 buffer[16];
    while (out.size() < length) {
        source->fillRange(buffer);
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
        // A round offers 64 bytes. Byte 200 gives index 200 % 62 = 14, the letter "o"; byte 250 is
        // skipped, so a further refill may be needed.
        for (size_t i = 0; i < sizeof(buffer) && out.size() < length; ++i) {
            if (bytes[i] < limit)
                out.append(QLatin1Char(randAlphabet[bytes[i] % alphabetSize]));
        }
    }
    // The attachment key text is made from these bytes.
    OPENSSL_cleanse(buffer, sizeof(buffer));
    return out;
}
