// Any bytes as a contact's public key (they arrive from the network).
#include "core/crypto/rsa_helper.h"

#include <cstddef>
#include <cstdint>

// A key that parses is encoded and parsed again; the second parse may fail, but a differing key
// traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray der(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto key = RsaHelper::parsePublicKeyFromX509(der);
    if (key) {
        const auto again = RsaHelper::parsePublicKeyFromX509(RsaHelper::encodePublicKeyToX509(*key));
        if (again && !(*again == *key))
            __builtin_trap();
        // Encryption slows as the modulus grows, so larger keys skip it to keep each input fast.
        if (key->n().size() <= 512)
            (void)RsaHelper::encryptByPublicKey(der.left(8), *key);
        (void)RsaHelper::sha256(der);
    }
    return 0;
}
