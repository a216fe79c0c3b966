/*
 * Strict wrappers around the RSA helper: a key counts only when its bytes are exactly one RSA
 * public key, and a signature is looked at only after its key has passed that test.
 */
#include "devnode/devnode_crypto.h"

#include "core/crypto/rsa_helper.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace {

struct PkeyFree
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

PkeyPtr parseRsa(const QByteArray& x509)
{
    if (x509.isEmpty())
        return {};
    // d2i_PUBKEY moves p past what it read, so p reaches the end only when the key fills the whole
    // array.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(x509.constData());
    PkeyPtr key(d2i_PUBKEY(nullptr, &p, long(x509.size())));
    // Trailing bytes would let two different byte strings (two addresses) stand for one key.
    if (!key || p != reinterpret_cast<const unsigned char*>(x509.constData()) + x509.size())
        return {};
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return {};
    return key;
}

} // namespace

QByteArray DevnodeCrypto::sha256(const QByteArray& bytes) { return RsaHelper::sha256(bytes); }

bool DevnodeCrypto::isRsaPublicKey(const QByteArray& x509) { return bool(parseRsa(x509)); }

bool DevnodeCrypto::verifySha256(const QByteArray& x509, const QByteArray& message, const QByteArray& signature)
{
    // Comes first so that trailing bytes or another key type are refused whatever the helper's own
    // parser accepts.
    if (!parseRsa(x509))
        return false;
    const std::optional<RsaPublicKey> key = RsaHelper::parsePublicKeyFromX509(x509);
    return key && !signature.isEmpty() && RsaHelper::verifyRsa(message, signature, *key);
}
