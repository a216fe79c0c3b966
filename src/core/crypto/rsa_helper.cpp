/*
 * Generates RSA keys, reads and writes them as X.509 and PKCS#8 DER, and signs, verifies, encrypts
 * and decrypts with them through OpenSSL. A key carries its numbers as big-endian bytes next to a
 * shared OpenSSL key object, and it is the object that the operations use. Generation and both
 * parsers end in buildPkey, which makes that object from the bare numbers and works out the CRT
 * values itself. Parsing first passes through strict DER helpers that unwrap the inner SEQUENCE
 * and pick integers by position. Signatures use SHA-256 with PKCS#1 v1.5 padding, and encryption
 * uses PKCS#1 v1.5 padding as well.
 */
#include "core/crypto/rsa_helper.h"

#include "core/platform/log_crypto.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <new>

// OpenSSL 3.2 added implicit rejection for PKCS#1 v1.5 decryption (a bad padding yields random
// bytes instead of an error). Callers here rely on an error, so it is switched off by name; older
// releases do not know the parameter and always report the error.
#ifndef OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION
#define OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION "implicit-rejection"
#endif

namespace {

// OpenSSL reports its failures by return value; what these wrappers can throw is only the
// allocation of the bytes and shared keys they hand back. Each public function catches that,
// says so and gives its empty result, as for any other failure.
void logOutOfMemory(const char* operation) { qCWarning(lcCrypto) << "RSA" << operation << "failed: out of memory"; }

// BN_clear_free wipes the number before releasing it, which matters because d, p, q and values
// derived from them are held in this type.
struct BnFree
{
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct BnCtxFree
{
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct ParamBldFree
{
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree
{
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
// pop_free releases the elements along with the stack, so pointers taken from a sequence are valid
// only while its Seq lives.
struct SeqFree
{
    void operator()(ASN1_SEQUENCE_ANY* s) const { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
};
struct P8Free
{
    void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};
// For buffers that OpenSSL's i2d functions allocate, which must go back through OPENSSL_free and
// not delete.
struct OpenSslFree
{
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
};

using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using Seq = std::unique_ptr<ASN1_SEQUENCE_ANY, SeqFree>;

// Takes over the caller's reference. Copies of a key share one EVP_PKEY, freed with the last of
// them; if the shared_ptr cannot allocate its bookkeeping, it frees the key before throwing.
std::shared_ptr<EVP_PKEY> sharePkey(EVP_PKEY* key) { return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free); }

// Reads the bytes as an unsigned big-endian number: leading zeros do not count, and an empty array
// gives zero.
Bn bnFromBytes(const QByteArray& bytes)
{
    return Bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()), nullptr));
}

// Gives the shortest big-endian form, without a leading zero byte: 65537 becomes the three bytes
// 01 00 01, and zero becomes an empty array.
QByteArray bytesFromBn(const BIGNUM* bn)
{
    QByteArray out(BN_num_bytes(bn), Qt::Uninitialized);
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// Takes ownership of a buffer that an i2d function allocated and copies it out. A zero or negative
// length, which is how those functions report failure, gives an empty array.
QByteArray derOf(int len, unsigned char* buf)
{
    // Freed even when the copy cannot be allocated.
    const std::unique_ptr<unsigned char, OpenSslFree> owned(buf);
    if (len > 0 && buf)
        return QByteArray(reinterpret_cast<const char*>(buf), len);
    return {};
}

Bn getBnParam(EVP_PKEY* key, const char* name)
{
    // Starting from null makes OpenSSL allocate the number, so the result is a copy that does not
    // depend on the key's lifetime.
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1)
        return nullptr;
    return Bn(bn);
}

// An OpenSSL key from its numbers; null when they cannot form one.
std::shared_ptr<EVP_PKEY> buildPkey(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d = nullptr,
                                    const BIGNUM* p = nullptr, const BIGNUM* q = nullptr)
{
    // n and e are needed for both kinds of key. When d is given, p and q must be given too, since
    // they are used below without a null test.
    if (BN_is_zero(n) || BN_is_negative(n) || BN_is_zero(e) || BN_is_negative(e))
        return nullptr;
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld)
        return nullptr;
    if (!OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n)
        || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e))
        return nullptr;
    // Declared outside the block because the builder keeps only pointers to the numbers pushed
    // into it; these must live until OSSL_PARAM_BLD_to_param has read them.
    Bn dmp1, dmq1, iqmp;
    if (d) {
        if (BN_is_zero(d) || BN_is_negative(d) || BN_is_negative(p) || BN_is_negative(q))
            return nullptr;
        BnCtx ctx(BN_CTX_new());
        Bn p1(BN_dup(p)), q1(BN_dup(q));
        dmp1.reset(BN_new());
        dmq1.reset(BN_new());
        if (!ctx || !p1 || !q1 || !dmp1 || !dmq1)
            return nullptr;
        // p - 1 and q - 1 are about to serve as moduli: a prime given as 1 leaves 0 and one given
        // as 0 leaves -1, and both are turned away here.
        if (!BN_sub_word(p1.get(), 1) || !BN_sub_word(q1.get(), 1) || BN_is_zero(p1.get()) || BN_is_zero(q1.get())
            || BN_is_negative(p1.get()) || BN_is_negative(q1.get()))
            return nullptr;
        // The CRT exponents are d mod (p - 1) and d mod (q - 1). With p = 11, q = 5 and d = 27
        // they are 27 mod 10 = 7 and 27 mod 4 = 3.
        if (!BN_mod(dmp1.get(), d, p1.get(), ctx.get()) || !BN_mod(dmq1.get(), d, q1.get(), ctx.get()))
            return nullptr;
        // The coefficient is the inverse of q modulo p, so the order of the two primes matters:
        // for p = 11 and q = 5 it is 9, since 5 * 9 = 45 = 4 * 11 + 1. No inverse exists when p
        // equals q, which ends the build.
        iqmp.reset(BN_mod_inverse(nullptr, q, p, ctx.get()));
        if (!iqmp)
            return nullptr;
        if (!OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d)
            || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p)
            || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q)
            || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dmp1.get())
            || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dmq1.get())
            || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp.get()))
            return nullptr;
    }
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1)
        return nullptr;
    EVP_PKEY* key = nullptr;
    // The selection follows d: without it the object holds just n and e, enough to verify and
    // encrypt but not to sign or decrypt.
    if (EVP_PKEY_fromdata(ctx.get(), &key, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return sharePkey(key);
}

// One DER SEQUENCE at the start of `data`, parsed by OpenSSL. Bytes after it are not looked at.
// Only strict DER is taken: the elements must encode back to exactly the bytes read, which turns
// away BER forms (indefinite or long-form lengths, non-minimal integers, dirty padding bits).
Seq parseSequence(const unsigned char* data, long len)
{
    if (!data || len <= 0)
        return nullptr;
    const unsigned char* p = data;
    // d2i moves p past what it has read and leaves data alone, so their difference below is the
    // length of the SEQUENCE, without any bytes that follow it.
    Seq seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, len));
    if (!seq)
        return nullptr;
    const long consumed = long(p - data);
    unsigned char* again = nullptr;
    const int againLen = i2d_ASN1_SEQUENCE_ANY(seq.get(), &again);
    // The lengths are compared first, so memcmp runs only when both sides have that many bytes; a
    // failed encoding has a negative length and stops there. Five content bytes behind the length
    // form 81 05 take 8 bytes as read but 7 when encoded again, and are refused.
    const bool strict = againLen == consumed && std::memcmp(again, data, size_t(consumed)) == 0;
    OPENSSL_free(again);
    return strict ? std::move(seq) : nullptr;
}

// Element `index` (from 0) as a non-negative INTEGER; null otherwise.
Bn integerAt(const ASN1_SEQUENCE_ANY* seq, int index)
{
    if (index >= sk_ASN1_TYPE_num(seq))
        return nullptr;
    const ASN1_TYPE* t = sk_ASN1_TYPE_value(seq, index);
    // The type is checked before the union is read, since value.integer has meaning only for an
    // INTEGER.
    if (!t || t->type != V_ASN1_INTEGER || !t->value.integer)
        return nullptr;
    Bn bn(ASN1_INTEGER_to_BN(t->value.integer, nullptr));
    // DER integers are signed: the content byte FF means -1, while 255 is written 00 FF. A modulus
    // lacking that leading zero therefore comes out negative and is refused.
    if (!bn || BN_is_negative(bn.get()))
        return nullptr;
    return bn;
}

// The string returned still belongs to the sequence. The type must match exactly, so a BIT STRING
// is not accepted where an OCTET STRING is asked for.
const ASN1_STRING* stringAt(const ASN1_SEQUENCE_ANY* seq, int index, int type)
{
    if (index >= sk_ASN1_TYPE_num(seq))
        return nullptr;
    const ASN1_TYPE* t = sk_ASN1_TYPE_value(seq, index);
    if (!t || t->type != type)
        return nullptr;
    return t->value.asn1_string;
}

// Both key encodings wrap the key's own SEQUENCE in a string element of an outer SEQUENCE (a BIT
// STRING in X.509, an OCTET STRING in PKCS#8): that inner SEQUENCE, or a null one.
Seq wrappedSequence(const QByteArray& der, int index, int type)
{
    Seq outer = parseSequence(reinterpret_cast<const unsigned char*>(der.constData()), long(der.size()));
    if (!outer)
        return {};
    // wrapped points into outer, which therefore has to stay alive until the inner parse is done;
    // the sequence returned has its own copies.
    const ASN1_STRING* wrapped = stringAt(outer.get(), index, type);
    if (!wrapped)
        return {};
    // OpenSSL keeps a BIT STRING's unused-bits count apart, so the data is what follows it.
    return parseSequence(ASN1_STRING_get0_data(wrapped), ASN1_STRING_length(wrapped));
}

} // namespace

// For RSA this size is the modulus length rounded up to whole bytes, which is also the length of a
// signature or a ciphertext. A null key gives 0.
int RsaPublicKey::modulusBytes() const { return _pkey ? EVP_PKEY_get_size(_pkey.get()) : 0; }

int RsaPrivateKey::modulusBytes() const { return _pkey ? EVP_PKEY_get_size(_pkey.get()) : 0; }

// Makes up to 64 attempts. Numbers that break a rule lead to another attempt, while a failing
// OpenSSL call ends the function at once with an empty pair.
RsaKeyPair RsaHelper::generateRsaKeyPair()
{
    try {
        Bn e(BN_new());
        if (!e || !BN_set_word(e.get(), publicExponent))
            return {};
        BnCtx bnCtx(BN_CTX_new());
        if (!bnCtx)
            return {};
        // OpenSSL's own generator already keeps its primes far apart; the loop enforces the
        // program's exact rules on whatever it gives, so a change of OpenSSL cannot weaken them.
        for (int attempt = 0; attempt < 64; ++attempt) {
            PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
            if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1
                || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), keyBits) != 1
                || EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) != 1
                || EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), 2) != 1)
                return {};
            EVP_PKEY* raw = nullptr;
            if (EVP_PKEY_generate(ctx.get(), &raw) != 1)
                return {};
            // Wrapped at once so that each later exit frees the key; raw stays usable as long as
            // generated is in scope.
            auto generated = sharePkey(raw);
            Bn n = getBnParam(raw, OSSL_PKEY_PARAM_RSA_N);
            Bn p = getBnParam(raw, OSSL_PKEY_PARAM_RSA_FACTOR1);
            Bn q = getBnParam(raw, OSSL_PKEY_PARAM_RSA_FACTOR2);
            if (!n || !p || !q)
                return {};
            if (BN_num_bits(n.get()) != keyBits)
                continue;
            // Putting the larger prime first keeps the difference below from being negative and
            // fixes the order in which p and q are stored.
            if (BN_cmp(p.get(), q.get()) < 0)
                std::swap(p, q);
            Bn diff(BN_new());
            if (!diff || !BN_sub(diff.get(), p.get(), q.get()))
                return {};
            // Primes too close together let n be factored by searching near its square root. The
            // bound is a third of the key length, rounded up: for 2048 bits it would be 2050 / 3 =
            // 683 bits.
            if (BN_num_bits(diff.get()) < (keyBits + 2) / 3)
                continue;
            // d = e^-1 mod (p-1)(q-1), the form this program has always stored.
            Bn p1(BN_dup(p.get())), q1(BN_dup(q.get())), phi(BN_new());
            if (!p1 || !q1 || !phi || !BN_sub_word(p1.get(), 1) || !BN_sub_word(q1.get(), 1)
                || !BN_mul(phi.get(), p1.get(), q1.get(), bnCtx.get()))
                return {};
            // The inverse does not exist when e shares a factor with (p-1)(q-1); new primes are
            // then tried. With p = 11, q = 5 and e = 3 the modulus is 40 and d is 27, as 3 * 27 =
            // 81 = 2 * 40 + 1.
            Bn d(BN_mod_inverse(nullptr, e.get(), phi.get(), bnCtx.get()));
            if (!d)
                continue;
            // Built from the numbers instead of reusing generated, so the object holds the same d
            // as the stored bytes, and CRT values that fit the order of p and q after the swap.
            auto priv = buildPkey(n.get(), e.get(), d.get(), p.get(), q.get());
            auto pub = buildPkey(n.get(), e.get());
            if (!priv || !pub)
                return {};
            RsaKeyPair pair;
            pair.privateKey._n = bytesFromBn(n.get());
            pair.privateKey._d = bytesFromBn(d.get());
            pair.privateKey._p = bytesFromBn(p.get());
            pair.privateKey._q = bytesFromBn(q.get());
            pair.privateKey._pkey = priv;
            pair.publicKey._n = pair.privateKey._n;
            pair.publicKey._e = bytesFromBn(e.get());
            pair.publicKey._pkey = pub;
            return pair;
        }
    } catch (const std::bad_alloc&) {
        logOutOfMemory("key generation");
    }
    // Reached when memory ran out or when all 64 attempts were turned down; only the first of
    // these is logged.
    return {};
}

RsaPublicKey RsaHelper::publicKeyOf(const RsaPrivateKey& key)
{
    try {
        if (key.isNull())
            return {};
        Bn n = bnFromBytes(key._n);
        // The private key stores no public exponent, so the fixed one is used, the same that
        // generation and the PKCS#8 reader put into their key objects.
        Bn e(BN_new());
        if (!n || !e || !BN_set_word(e.get(), publicExponent))
            return {};
        RsaPublicKey pub;
        pub._pkey = buildPkey(n.get(), e.get());
        if (!pub._pkey)
            return {};
        pub._n = key._n;
        pub._e = bytesFromBn(e.get());
        return pub;
    } catch (const std::bad_alloc&) {
        logOutOfMemory("public key");
        return {};
    }
}

QByteArray RsaHelper::encodePublicKeyToX509(const RsaPublicKey& key)
{
    try {
        if (key.isNull())
            return {};
        // A null buffer asks OpenSSL to allocate one of the right size; derOf then copies and
        // frees it.
        unsigned char* buf = nullptr;
        const int len = i2d_PUBKEY(key._pkey.get(), &buf);
        return derOf(len, buf);
    } catch (const std::bad_alloc&) {
        logOutOfMemory("X.509 encoding");
        return {};
    }
}

QByteArray RsaHelper::encodePrivateKeyToPKCS8(const RsaPrivateKey& key)
{
    try {
        if (key.isNull())
            return {};
        // The wrapper is built from the OpenSSL object, so the CRT values worked out in buildPkey
        // go into the encoding together with n, e, d, p and q.
        std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> p8(EVP_PKEY2PKCS8(key._pkey.get()));
        if (!p8)
            return {};
        unsigned char* buf = nullptr;
        const int len = i2d_PKCS8_PRIV_KEY_INFO(p8.get(), &buf);
        QByteArray out = derOf(len, buf);
        return out;
    } catch (const std::bad_alloc&) {
        logOutOfMemory("PKCS#8 encoding");
        return {};
    }
}

std::optional<RsaPublicKey> RsaHelper::parsePublicKeyFromX509(const QByteArray& der)
{
    try {
        // The algorithm identifier (element 1) is not looked at.
        Seq inner = wrappedSequence(der, 1, V_ASN1_BIT_STRING);
        if (!inner)
            return std::nullopt;
        // The inner SEQUENCE is n followed by e. A missing element, another type or a negative
        // number comes back as null, and a zero is refused by buildPkey.
        Bn n = integerAt(inner.get(), 0);
        Bn e = integerAt(inner.get(), 1);
        if (!n || !e)
            return std::nullopt;
        RsaPublicKey key;
        key._pkey = buildPkey(n.get(), e.get());
        if (!key._pkey)
            return std::nullopt;
        // The bytes are made from the number and not cut from the DER, so the sign byte 00 is gone
        // and they have the same form as those of a generated key.
        key._n = bytesFromBn(n.get());
        key._e = bytesFromBn(e.get());
        return key;
    } catch (const std::bad_alloc&) {
        logOutOfMemory("X.509 reading");
        return std::nullopt;
    }
}

std::optional<RsaPrivateKey> RsaHelper::parsePrivateKeyFromPKCS8(const QByteArray& der)
{
    try {
        // Version and algorithm identifier (elements 0 and 1) are not looked at.
        Seq inner = wrappedSequence(der, 2, V_ASN1_OCTET_STRING);
        if (!inner)
            return std::nullopt;
        // Elements 1, 3, 4, 5 are n, d, p, q. The version, the stored public exponent and the
        // CRT values are not read: the own key's exponent is always 65537.
        Bn n = integerAt(inner.get(), 1);
        Bn d = integerAt(inner.get(), 3);
        Bn p = integerAt(inner.get(), 4);
        Bn q = integerAt(inner.get(), 5);
        Bn e(BN_new());
        if (!n || !d || !p || !q || !e || !BN_set_word(e.get(), publicExponent))
            return std::nullopt;
        RsaPrivateKey key;
        // buildPkey works out the CRT values anew from d, p and q, and so refuses primes for which
        // they cannot be formed.
        key._pkey = buildPkey(n.get(), e.get(), d.get(), p.get(), q.get());
        if (!key._pkey)
            return std::nullopt;
        key._n = bytesFromBn(n.get());
        key._d = bytesFromBn(d.get());
        key._p = bytesFromBn(p.get());
        key._q = bytesFromBn(q.get());
        return key;
    } catch (const std::bad_alloc&) {
        logOutOfMemory("PKCS#8 reading");
        return std::nullopt;
    }
}

std::optional<QByteArray> RsaHelper::signRsa(const QByteArray& message, const RsaPrivateKey& key)
{
    try {
        if (key.isNull())
            return std::nullopt;
        std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
        EVP_PKEY_CTX* pctx = nullptr; // owned by md
        // The init call fills in pctx, so the padding can only be set after it; the short-circuit
        // keeps that order.
        if (!md || EVP_DigestSignInit(md.get(), &pctx, EVP_sha256(), nullptr, key._pkey.get()) != 1
            || EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
            return std::nullopt;
        size_t len = 0;
        const auto* in = reinterpret_cast<const unsigned char*>(message.constData());
        // With a null output the call signs nothing and only reports the space needed; the second
        // call does the signing.
        if (EVP_DigestSign(md.get(), nullptr, &len, in, size_t(message.size())) != 1)
            return std::nullopt;
        QByteArray sig(qsizetype(len), Qt::Uninitialized);
        if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, in, size_t(message.size()))
            != 1)
            return std::nullopt;
        // The first length is an upper bound, and the second call sets len to the bytes actually
        // written.
        sig.resize(qsizetype(len));
        return sig;
    } catch (const std::bad_alloc&) {
        logOutOfMemory("signing");
        return std::nullopt;
    }
}

// A wrong signature, a null key and an OpenSSL failure all give false, so the caller cannot tell
// them apart.
bool RsaHelper::verifyRsa(const QByteArray& message, const QByteArray& signature, const RsaPublicKey& key)
{
    try {
        if (key.isNull())
            return false;
        std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
        EVP_PKEY_CTX* pctx = nullptr;
        if (!md || EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha256(), nullptr, key._pkey.get()) != 1
            || EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
            return false;
        // Compared with 1 exactly, because other failures may be negative, which would count as
        // true if taken as a bool.
        return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                                size_t(message.size()))
            == 1;
    } catch (const std::bad_alloc&) {
        logOutOfMemory("verification");
        return false;
    }
}

std::optional<QByteArray> RsaHelper::encryptByPublicKey(const QByteArray& plain, const RsaPublicKey& key)
{
    try {
        if (key.isNull())
            return std::nullopt;
        const int k = key.modulusBytes();
        // PKCS#1 v1.5 padding takes at least 11 bytes: two fixed ones, eight or more random
        // non-zero ones and a zero before the message. A 256-byte modulus leaves room for 245. The
        // random part makes two encryptions of one text differ.
        if (plain.size() > k - 11)
            return std::nullopt;
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key._pkey.get(), nullptr));
        if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1
            || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
            return std::nullopt;
        QByteArray out(k, Qt::Uninitialized);
        size_t outLen = size_t(k);
        if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen,
                             reinterpret_cast<const unsigned char*>(plain.constData()), size_t(plain.size()))
            != 1)
            return std::nullopt;
        out.resize(qsizetype(outLen));
        return out;
    } catch (const std::bad_alloc&) {
        logOutOfMemory("encryption");
        return std::nullopt;
    }
}

std::optional<QByteArray> RsaHelper::decryptByPrivateKey(const QByteArray& cipher, const RsaPrivateKey& key)
{
    try {
        if (key.isNull())
            return std::nullopt;
        const int k = key.modulusBytes();
        // A ciphertext is a number below the modulus and so cannot be longer than k bytes; empty
        // input is turned away here as well.
        if (cipher.isEmpty() || cipher.size() > k)
            return std::nullopt;
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key._pkey.get(), nullptr));
        if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1
            || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
            return std::nullopt;
        // The parameter array stores the address of this variable and not its value, so it must
        // stay in scope until the parameters are set.
        unsigned int implicitRejection = 0;
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_uint(OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, &implicitRejection),
            OSSL_PARAM_construct_end(),
        };
        if (EVP_PKEY_CTX_set_params(ctx.get(), params) != 1) {
            // Fail closed where the parameter exists but could not be set.
            const OSSL_PARAM* settable = EVP_PKEY_CTX_settable_params(ctx.get());
            if (settable && OSSL_PARAM_locate_const(settable, OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION))
                return std::nullopt;
        }
        // Room for a whole modulus, more than a message can need; outLen comes back as the real
        // length, and the resize below cuts off the rest.
        QByteArray out(k, Qt::Uninitialized);
        size_t outLen = size_t(k);
        if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen,
                             reinterpret_cast<const unsigned char*>(cipher.constData()), size_t(cipher.size()))
            != 1)
            return std::nullopt;
        out.resize(qsizetype(outLen));
        return out;
    } catch (const std::bad_alloc&) {
        logOutOfMemory("decryption");
        return std::nullopt;
    }
}

// Empty input still has a 32-byte digest, so an empty result means that hashing failed.
QByteArray RsaHelper::sha256(const QByteArray& data)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()), &len,
                   EVP_sha256(), nullptr)
            != 1
        || len != 32)
        return {};
    return out;
}
