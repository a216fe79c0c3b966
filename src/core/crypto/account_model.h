#pragma once
// The loaded identity: one RSA-4096 key pair and what the program derives from it.
// A plain value; SecurityService hands out copies (cheap: the bytes are shared).
// Holds the private key: never log or show it (privateKeyPart is the only excerpt for screens).

#include "core/crypto/rsa_private_key.h"
#include "core/crypto/rsa_public_key.h"

#include <QByteArray>
#include <QString>

struct AccountModel
{
    RsaPrivateKey privateKey;   // signs transactions, decrypts received content
    RsaPublicKey publicKey;     // n of privateKey, e = 65537
    QByteArray addressHash;     // SHA-256 of publicKeyX509 (32 bytes): the address in storage and on the wire
    QString address;            // Base58Check text of addressHash (48 characters, starts with "M")
    QByteArray publicKeyX509;   // X.509 DER of publicKey (550 bytes)
    QByteArray privateKeyPkcs8; // PKCS#8 DER of privateKey: what is stored and backed up
    QString privateKeyPart;     // upper-case hex excerpt for the account screen
    qint64 createdAt = 0;       // ms since the epoch when created or restored here; 0 when unknown
};
