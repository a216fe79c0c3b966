#pragma once
// The checks the node makes on keys and signatures.

#include <QByteArray>

class DevnodeCrypto
{
public:
    static QByteArray sha256(const QByteArray& bytes);
    // True when the bytes are a DER X.509 SubjectPublicKeyInfo holding an RSA key (and nothing after it).
    static bool isRsaPublicKey(const QByteArray& x509);
    // RSA PKCS#1 v1.5 with a SHA-256 DigestInfo over message, checked against the X.509 key.
    static bool verifySha256(const QByteArray& x509, const QByteArray& message, const QByteArray& signature);
};
