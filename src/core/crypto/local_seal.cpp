/*
 * Encrypts and decrypts byte strings with AES-256-GCM through OpenSSL's EVP interface, tying each
 * to an identity that the caller must repeat exactly to get it back. The object's own seal and
 * open copy the key under the mutex and hand that copy to sealWith and openWith, so no cipher work
 * runs under the lock. batch() takes the same kind of copy but gives it to a Batch, which keeps
 * its contexts and key schedule from value to value. Both routes write one layout, so what one
 * seals the other can open. When opening, length, version and key id are checked before the cipher
 * runs, and the tag decides last.
 */
#include "core/crypto/local_seal.h"

#include <QMutexLocker>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// The const overload goes through constData(), which does not detach, so reading a shared array
// makes no copy of it.
const unsigned char* u8(const QByteArray& bytes) { return reinterpret_cast<const unsigned char*>(bytes.constData()); }

// data() detaches first: if the bytes are shared with another QByteArray, the write goes to a
// private copy.
unsigned char* u8(QByteArray& bytes) { return reinterpret_cast<unsigned char*>(bytes.data()); }

} // namespace

std::optional<QByteArray> LocalSeal::makeKey()
{
    QByteArray key(keySize, Qt::Uninitialized);
    // RAND_priv_bytes draws from a generator kept apart from the one behind RAND_bytes, whose
    // output is stored openly here as nonces.
    if (RAND_priv_bytes(u8(key), keySize) != 1)
        return std::nullopt;
    return key;
}

QByteArray LocalSeal::keyIdOf(const QByteArray& key)
{
    // A hash of the key under its own label: says which key sealed a value, tells nothing of it.
    const QByteArray input = QByteArrayLiteral("ostrel local seal key id") + key;
    // Sized for the largest digest OpenSSL has; SHA-256 fills 32 bytes and the first keyIdSize (4)
    // become the id.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed hash still gives keyIdSize bytes, so a header built from the result keeps its fixed
    // length of 5.
    if (EVP_Digest(input.constData(), size_t(input.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        return QByteArray(keyIdSize, '\0');
    return QByteArray(reinterpret_cast<const char*>(digest), keyIdSize);
}

void LocalSeal::setKey(const std::optional<QByteArray>& key)
{
    QMutexLocker lock(&_mutex);
    // Checking the size here keeps the rule that _key is either absent or exactly keySize bytes,
    // so its readers test for presence alone.
    if (key && key->size() == keySize)
        _key = *key;
    else
        _key.reset();
}

bool LocalSeal::hasKey() const
{
    QMutexLocker lock(&_mutex);
    return _key.has_value();
}

QByteArray LocalSeal::keyId() const
{
    QMutexLocker lock(&_mutex);
    return _key ? keyIdOf(*_key) : QByteArray();
}

std::optional<QByteArray> LocalSeal::seal(const QByteArray& plain, const QByteArray& identity) const
{
    std::optional<QByteArray> key;
    {
        // The lock covers just the copy. A setKey() that runs later replaces _key without touching
        // this copy, so the value is sealed wholly under the key that was current here.
        QMutexLocker lock(&_mutex);
        key = _key;
    }
    if (!key)
        return std::nullopt;
    return sealWith(*key, plain, identity);
}

LocalSeal::Result LocalSeal::open(const QByteArray& sealed, const QByteArray& identity) const
{
    std::optional<QByteArray> key;
    {
        QMutexLocker lock(&_mutex);
        key = _key;
    }
    if (!key)
        return {Opened::noKey, {}};
    return openWith(*key, sealed, identity);
}

std::optional<QByteArray> LocalSeal::sealWith(const QByteArray& key, const QByteArray& plain,
                                              const QByteArray& identity)
{
    if (key.size() != keySize)
        return std::nullopt;
    // GCM must not see the same nonce twice under one key: a repeat exposes the relation between
    // the two texts and lets tags be forged. So it is drawn anew here, and a failed draw ends the
    // call.
    QByteArray nonce(nonceSize, Qt::Uninitialized);
    if (RAND_bytes(u8(nonce), nonceSize) != 1)
        return std::nullopt;
    const QByteArray header = QByteArray(1, version) + keyIdOf(key);
    // The header is authenticated too: a value cannot be passed off as another version or key.
    const QByteArray aad = header + identity;

    // GCM adds no padding, so the ciphertext is as long as the text: 10 bytes of text give 5 + 12
    // + 10 + 16 = 43 sealed bytes.
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    QByteArray tag(tagSize, Qt::Uninitialized);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int total = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and then key and nonce
    // are loaded. An update with a null output takes additional data, which has to go in before
    // the text.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(nonce)) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &len, u8(aad), int(aad.size())) == 1;
    // An empty text skips this step and leaves total at 0; the tag still covers header and
    // identity, and the sealed value is then 33 bytes long.
    if (ok && !plain.isEmpty()) {
        ok = EVP_EncryptUpdate(ctx.get(), u8(cipher), &len, u8(plain), int(plain.size())) == 1;
        total = len;
    }
    // For GCM the final call writes no more text but completes the tag, so the tag can be fetched
    // only after it.
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), u8(cipher) + total, &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, u8(tag)) == 1;
    if (!ok)
        return std::nullopt;
    return header + nonce + cipher + tag;
}

LocalSeal::Result LocalSeal::openWith(const QByteArray& key, const QByteArray& sealed, const QByteArray& identity)
{
    // The length test stands before sealed[0] and the slices below, which rely on at least 33
    // bytes being there.
    if (key.size() != keySize || sealed.size() < overhead || sealed[0] != version)
        return {Opened::failed, {}};
    const QByteArray header = sealed.left(headerSize);
    // mid(1) skips the version byte and leaves the 4-byte id. A match only says the key is
    // probably the right one; the tag check below is what proves it.
    if (header.mid(1) != keyIdOf(key))
        return {Opened::otherKey, {}};
    const QByteArray nonce = sealed.mid(headerSize, nonceSize);
    // In a 43-byte value the nonce is bytes 5 to 16, the ciphertext is the 43 - 33 = 10 bytes from
    // 17, and the tag is the last 16.
    const QByteArray cipher = sealed.mid(headerSize + nonceSize, sealed.size() - overhead);
    QByteArray tag = sealed.right(tagSize);
    const QByteArray aad = header + identity;

    QByteArray plain(cipher.size(), Qt::Uninitialized);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int total = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(nonce)) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &len, u8(aad), int(aad.size())) == 1;
    if (ok && !cipher.isEmpty()) {
        ok = EVP_DecryptUpdate(ctx.get(), u8(plain), &len, u8(cipher), int(cipher.size())) == 1;
        total = len;
    }
    // The expected tag must be set before the final call, which compares it with the computed one.
    // Until that succeeds, plain holds unverified bytes.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, u8(tag)) == 1
        && EVP_DecryptFinal_ex(ctx.get(), u8(plain) + total, &len) == 1;
    if (!ok)
        return {Opened::failed, {}}; // nothing of a value that did not authenticate is handed out
    return {Opened::ok, plain};
}

// ---------------------------------------------------------------- many values under one key

struct LocalSeal::Batch::Contexts
{
    // One context for each direction, since a context is set up either to encrypt or to decrypt;
    // calls to open() and seal() can then be mixed without loading the key again.
    CipherCtx decrypt{EVP_CIPHER_CTX_new()};
    CipherCtx encrypt{EVP_CIPHER_CTX_new()};
    // Both flags stay false without a usable key, or when the setup of that direction fails;
    // open() and seal() test them before touching a context.
    bool decryptReady = false;
    bool encryptReady = false;
};

LocalSeal::Batch::Batch(std::optional<QByteArray> key) : _ctx(std::make_unique<Contexts>())
{
    if (!key || key->size() != keySize)
        return;
    _key = std::move(key);
    _header = QByteArray(1, version) + keyIdOf(*_key);
    // The key schedule is made once; each value then only sets its nonce.
    _ctx->decryptReady = _ctx->decrypt
        && EVP_DecryptInit_ex(_ctx->decrypt.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(_ctx->decrypt.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(_ctx->decrypt.get(), nullptr, nullptr, u8(*_key), nullptr) == 1;
    _ctx->encryptReady = _ctx->encrypt
        && EVP_EncryptInit_ex(_ctx->encrypt.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(_ctx->encrypt.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(_ctx->encrypt.get(), nullptr, nullptr, u8(*_key), nullptr) == 1;
}

// Defined here, where Contexts is a complete type, because the unique_ptr needs that to delete it.
LocalSeal::Batch::~Batch() = default;

std::unique_ptr<LocalSeal::Batch> LocalSeal::batch() const
{
    std::optional<QByteArray> key;
    {
        QMutexLocker lock(&_mutex);
        key = _key;
    }
    return std::make_unique<Batch>(std::move(key));
}

// plain is emptied before sealed is read, so neither view may point into plain's own buffer.
LocalSeal::Opened LocalSeal::Batch::open(QByteArrayView sealed, QByteArrayView identity, QByteArray& plain)
{
    plain.clear();
    if (!_key)
        return Opened::noKey;
    if (sealed.size() < overhead || sealed[0] != version)
        return Opened::failed;
    if (sealed.sliced(1, keyIdSize) != QByteArrayView(_header).sliced(1))
        return Opened::otherKey;
    if (!_ctx->decryptReady)
        return Opened::failed;
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    const qsizetype cipherSize = sealed.size() - overhead;
    // resize(0) keeps the allocated memory, so a walk over many rows builds its additional data in
    // one buffer.
    _aad.resize(0);
    _aad.append(_header).append(identity);
    plain.resize(cipherSize);
    EVP_CIPHER_CTX* ctx = _ctx->decrypt.get();
    int len = 0;
    // The null cipher and key keep what the constructor loaded; only the nonce, found right after
    // the 5-byte header, is new.
    bool ok = EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, bytes + headerSize) == 1
        && EVP_DecryptUpdate(ctx, nullptr, &len, u8(_aad), int(_aad.size())) == 1;
    if (ok && cipherSize > 0)
        ok = EVP_DecryptUpdate(ctx, u8(plain), &len, bytes + headerSize + nonceSize, int(cipherSize)) == 1;
    // OpenSSL takes the tag through a non-const pointer, while sealed is a read-only view, hence
    // the copy.
    unsigned char tag[tagSize];
    std::memcpy(tag, bytes + sealed.size() - tagSize, tagSize);
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, tagSize, tag) == 1
        && EVP_DecryptFinal_ex(ctx, u8(plain) + cipherSize, &len) == 1;
    if (!ok) {
        // The text is already decrypted when the tag is found wrong, so it is overwritten before
        // the buffer is let go.
        plain.fill('\0');
        plain.clear();
        return Opened::failed;
    }
    return Opened::ok;
}

// Builds the sealed value in a single buffer, with the cipher writing straight into its place,
// where sealWith() joins separate pieces.
std::optional<QByteArray> LocalSeal::Batch::seal(QByteArrayView plain, QByteArrayView identity)
{
    if (!_key || !_ctx->encryptReady)
        return std::nullopt;
    QByteArray out(overhead + plain.size(), Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    std::memcpy(bytes, _header.constData(), headerSize);
    if (RAND_bytes(bytes + headerSize, nonceSize) != 1)
        return std::nullopt;
    _aad.resize(0);
    _aad.append(_header).append(identity);
    EVP_CIPHER_CTX* ctx = _ctx->encrypt.get();
    int len = 0;
    bool ok = EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, bytes + headerSize) == 1
        && EVP_EncryptUpdate(ctx, nullptr, &len, u8(_aad), int(_aad.size())) == 1;
    if (ok && !plain.isEmpty())
        ok = EVP_EncryptUpdate(ctx, bytes + headerSize + nonceSize, &len,
                               reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size()))
            == 1;
    // The tag goes right behind the ciphertext: for 10 bytes of text, 43 - 16 = 27, which is also
    // 5 + 12 + 10.
    ok = ok && EVP_EncryptFinal_ex(ctx, bytes + headerSize + nonceSize + plain.size(), &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, tagSize, bytes + out.size() - tagSize) == 1;
    if (!ok)
        return std::nullopt;
    return out;
}
