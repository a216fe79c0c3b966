#pragma once
// Every RSA operation of the program, on OpenSSL 3 (EVP): RSA-4096 key generation, the X.509
// SubjectPublicKeyInfo and PKCS#8 PrivateKeyInfo DER encodings, PKCS#1 v1.5 signatures over
// SHA-256 and PKCS#1 v1.5 one-block encryption, and SHA-256.
// Nothing here throws; every failure is std::nullopt. Callable from any thread.

#include "core/crypto/rsa_key_pair.h"
#include "core/crypto/rsa_private_key.h"
#include "core/crypto/rsa_public_key.h"

#include <QByteArray>
#include <optional>

class RsaHelper
{
public:
    static constexpr int keyBits = 4096;
    static constexpr unsigned long publicExponent = 65537;

    // A new RSA-4096 key: e = 65537, n of exactly 4096 bits, p > q, |p - q| of at least 1365
    // bits, d = e^-1 mod (p-1)(q-1). Randomness from OpenSSL's DRBG (seeded by the OS). Takes
    // seconds: never call it on the UI thread. Does not fail on a working OpenSSL (it aborts
    // the generation only if OpenSSL itself cannot, and then gives an empty pair).
    static RsaKeyPair generateRsaKeyPair();

    // The public key (n of the private key, e = 65537) that belongs to an own private key.
    static RsaPublicKey publicKeyOf(const RsaPrivateKey& key);

    // X.509 SubjectPublicKeyInfo DER (550 bytes for 4096 bits and e = 65537). Empty for an empty key.
    static QByteArray encodePublicKeyToX509(const RsaPublicKey& key);
    // PKCS#8 PrivateKeyInfo DER with e written as 65537 and the CRT values computed from n, d, p, q.
    // Empty for an empty key.
    static QByteArray encodePrivateKeyToPKCS8(const RsaPrivateKey& key);

    // Lenient readers: only the elements the program needs are read (X.509: the BIT STRING's
    // RSAPublicKey n and e; PKCS#8: the inner key's n, d, p, q), all others are ignored.
    // Malformed DER, wrong element types, too few elements or numbers that cannot form a key
    // (zero or negative) give none.
    static std::optional<RsaPublicKey> parsePublicKeyFromX509(const QByteArray& der);
    static std::optional<RsaPrivateKey> parsePrivateKeyFromPKCS8(const QByteArray& der);

    // RSASSA-PKCS1-v1_5 with SHA-256 over `message`: modulus-length bytes (512), deterministic.
    static std::optional<QByteArray> signRsa(const QByteArray& message, const RsaPrivateKey& key);
    // Verifies a signRsa signature (for tests and tools; the program itself never verifies).
    static bool verifyRsa(const QByteArray& message, const QByteArray& signature, const RsaPublicKey& key);

    // RSAES-PKCS1-v1_5, one block: at most modulus length - 11 bytes (501) in, modulus length
    // (512) out, random padding. Longer input gives none.
    static std::optional<QByteArray> encryptByPublicKey(const QByteArray& plain, const RsaPublicKey& key);
    // The inverse of encryptByPublicKey. A wrong key or a bad padding gives none (OpenSSL's
    // implicit rejection is switched off so it never hands back random bytes instead).
    static std::optional<QByteArray> decryptByPrivateKey(const QByteArray& cipher, const RsaPrivateKey& key);

    // The 32-byte SHA-256 digest.
    static QByteArray sha256(const QByteArray& data);
};
