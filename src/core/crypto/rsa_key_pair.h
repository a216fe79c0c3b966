#pragma once
// A freshly generated identity key: the public key (n, 65537) and the private key (n, d, p, q).

#include "core/crypto/rsa_private_key.h"
#include "core/crypto/rsa_public_key.h"

struct RsaKeyPair
{
    RsaPublicKey publicKey;
    RsaPrivateKey privateKey;
};
