#pragma once
// An RSA private key: modulus n, private exponent d, primes p and q (unsigned big-endian bytes),
// plus the ready OpenSSL key (with e = 65537 and the CRT values derived from these) that signing
// and decryption use. Made only by RsaHelper; a default-constructed key is empty and every
// operation on it gives none. Never log or print its contents.

#include <QByteArray>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

class RsaPrivateKey
{
public:
    RsaPrivateKey() = default;

    const QByteArray& n() const { return _n; }
    const QByteArray& d() const { return _d; }
    const QByteArray& p() const { return _p; }
    const QByteArray& q() const { return _q; }
    int modulusBytes() const;
    bool isNull() const { return !_pkey; }

    // The OpenSSL key (not owned by the caller); null for an empty key.
    EVP_PKEY* evpKey() const { return _pkey.get(); }

    bool operator==(const RsaPrivateKey& other) const
    {
        return _n == other._n && _d == other._d && _p == other._p && _q == other._q;
    }

private:
    friend class RsaHelper;
    QByteArray _n;
    QByteArray _d;
    QByteArray _p;
    QByteArray _q;
    std::shared_ptr<EVP_PKEY> _pkey;
};
