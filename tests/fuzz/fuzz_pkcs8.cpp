// Any bytes as a stored or restored private key: the parser must give a key or none, and a key it
// gives must survive the encoders.
#include "core/crypto/rsa_helper.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray der(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto key = RsaHelper::parsePrivateKeyFromPKCS8(der);
    if (key) {
        const QByteArray again = RsaHelper::encodePrivateKeyToPKCS8(*key);
        const auto reparsed = RsaHelper::parsePrivateKeyFromPKCS8(again);
        if (!reparsed || !(*reparsed == *key))
            __builtin_trap();
        const RsaPublicKey pub = RsaHelper::publicKeyOf(*key);
        (void)RsaHelper::encodePublicKeyToX509(pub);
        // Private-key operations only on sizes the program meets, so each input stays fast.
        if (key->n().size() <= 512)
            (void)RsaHelper::signRsa(der.left(16), *key);
    }
    return 0;
}
