#pragma once
// An RSA public key (modulus n, public exponent e) as the program passes it around: the two
// numbers as unsigned big-endian bytes, plus the ready OpenSSL key that operations use.
// Made only by RsaHelper (parsing, generation, or publicKeyOf); a default-constructed key is empty
// and every operation on it gives none.

#include <QByteArray>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

class RsaPublicKey
{
public:
    RsaPublicKey() = default;

    // Unsigned big-endian magnitudes without leading zero bytes.
    const QByteArray& n() const { return _n; }
    const QByteArray& e() const { return _e; }
    // Length of the modulus in bytes (512 for a 4096-bit key); 0 for an empty key.
    int modulusBytes() const;
    bool isNull() const { return !_pkey; }

    // The OpenSSL key (not owned by the caller); null for an empty key. For benchmarks and checks
    // against OpenSSL's own verification.
    EVP_PKEY* evpKey() const { return _pkey.get(); }

    // Same numbers.
    bool operator==(const RsaPublicKey& other) const { return _n == other._n && _e == other._e; }

private:
    friend class RsaHelper;
    QByteArray _n;
    QByteArray _e;
    std::shared_ptr<EVP_PKEY> _pkey;
};
