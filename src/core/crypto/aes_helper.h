#pragma once
// The program's symmetric cipher: AES-256-CFB8 without padding, under a key derived from a key
// text (PBKDF2-HMAC-SHA-256, 1000 iterations, salt = first 16 bytes of SHA-256 of the IV text)
// and an IV derived from an IV text (MD5 of it). No integrity check: wrong texts give wrong
// bytes of the right length. Nothing here throws. Callable from any thread.

#include <QByteArray>
#include <QString>
#include <optional>

class AesHelper
{
public:
    static constexpr int pbkdf2Iterations = 1000;
    static constexpr int defaultRandLength = 32;
    static constexpr char randAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

    // Same length as the input; empty in, empty out. None only when OpenSSL fails.
    static std::optional<QByteArray> aesEncrypt256(const QByteArray& plain, const QString& keyText,
                                                   const QString& ivText);
    static std::optional<QByteArray> aesDecrypt256(const QByteArray& cipher, const QString& keyText,
                                                   const QString& ivText);

    // PBKDF2-HMAC-SHA-256 (1000 iterations, 32 bytes) of the key text's UTF-8 bytes; none on failure.
    static std::optional<QByteArray> deriveKey(const QString& keyText, const QByteArray& salt);

    // `length` characters (0 or more; negative counts as 0), each drawn uniformly and
    // independently from the 62-character alphabet with the OS's secure random source.
    static QString getRandString(int length = defaultRandLength);
};
