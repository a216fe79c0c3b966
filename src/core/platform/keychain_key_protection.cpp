/*
 * Seals a secret with a fresh random key, puts that key in the secret store and returns a blob
 * that carries only the id needed to find it again. Opening goes the other way: the id in the blob
 * gives the entry name, the store gives the key, and AES-GCM checks header, ciphertext and tag
 * together. The blob and its store entry are thus needed as a pair. Failures come back as an empty
 * optional; after unprotect(), _openFailure tells a locked or silent store from a blob that does
 * not open.
 */
#include "core/platform/keychain_key_protection.h"

#include "core/platform/qt_keychain_secret_store.h"
#include "core/platform/log_crypto.h"

#include <QLoggingCategory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

constexpr int keyIdSize = 8;
constexpr int nonceSize = 12;
constexpr int tagSize = 16;
constexpr int wrapKeySize = 32;
// 8 + 8 = 16 bytes: the part of the blob that is authenticated but not encrypted. The nonce starts
// right behind it.
constexpr int headerSize = KeyProtection::keychainMagicSize + keyIdSize;

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

std::optional<QByteArray> randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    // The buffer starts uninitialized, so any result but 1 must discard it rather than let it pass
    // as a key or nonce.
    if (RAND_priv_bytes(reinterpret_cast<unsigned char*>(out.data()), n) != 1)
        return std::nullopt;
    return out;
}

const unsigned char* u8(const QByteArray& a) { return reinterpret_cast<const unsigned char*>(a.constData()); }

} // namespace

KeychainKeyProtection::KeychainKeyProtection() : _store(std::make_unique<QtKeychainSecretStore>()) {}

KeychainKeyProtection::KeychainKeyProtection(std::unique_ptr<SecretStore> store) : _store(std::move(store)) {}

KeychainKeyProtection::~KeychainKeyProtection() = default;

std::optional<QString> KeychainKeyProtection::entryNameOf(const QByteArray& blob)
{
    // The shortest accepted blob is 16 + 12 + 16 = 44 bytes, with an empty ciphertext. unprotect()
    // relies on this check: it keeps the ciphertext length it computes from going negative.
    if (classify(blob) != StoredKind::KeychainSealed || blob.size() < headerSize + nonceSize + tagSize)
        return std::nullopt;
    // Must give the same name as the one built in protect(); if the two differ, stored blobs no
    // longer find their key.
    return QStringLiteral("wrapping-key-") + QString::fromLatin1(blob.mid(keychainMagicSize, keyIdSize).toHex());
}

std::optional<QByteArray> KeychainKeyProtection::protect(const QByteArray& secret)
{
    try {
        if (!_store)
            return std::nullopt;
        auto keyId = randomBytes(keyIdSize);
        auto wrapKey = randomBytes(wrapKeySize);
        auto nonce = randomBytes(nonceSize);
        if (!keyId || !wrapKey || !nonce)
            return std::nullopt;
        const QByteArray header = QByteArray(keychainMagic, keychainMagicSize) + *keyId;
        const QString name = QStringLiteral("wrapping-key-") + QString::fromLatin1(keyId->toHex());

        CipherCtx ctx(EVP_CIPHER_CTX_new());
        QByteArray sealed(secret.size(), Qt::Uninitialized);
        QByteArray tag(tagSize, Qt::Uninitialized);
        int len = 0;
        // The order is fixed by GCM: the header goes in first, with a null output that marks it as
        // additional data, then the secret, and the tag can be fetched only after the final step.
        // GCM adds no padding, so the ciphertext is as long as the secret: 1200 bytes give a blob
        // of 1244.
        const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u8(*wrapKey), u8(*nonce)) == 1
            && EVP_EncryptUpdate(ctx.get(), nullptr, &len, u8(header), int(header.size())) == 1
            && EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(sealed.data()), &len, u8(secret),
                                 int(secret.size()))
                == 1
            && len == secret.size()
            && EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(sealed.data()) + len, &len) == 1
            && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag.data()) == 1;
        if (!ok) {
            OPENSSL_cleanse(wrapKey->data(), size_t(wrapKey->size()));
            return std::nullopt;
        }
        // The key goes into the store before the blob is returned, so a caller never receives a
        // blob whose key the store refused.
        const bool stored = _store->write(name, *wrapKey);
        OPENSSL_cleanse(wrapKey->data(), size_t(wrapKey->size()));
        if (!stored) {
            qCInfo(lcCrypto) << "no keyring answered; the key cannot be protected";
            return std::nullopt;
        }
        return header + *nonce + sealed + tag;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QByteArray> KeychainKeyProtection::unprotect(const QByteArray& blob)
{
    // Set up front so that every early return below, and an exception too, reports Unreadable;
    // only a locked store, a silent one or success changes it.
    _openFailure = OpenFailure::Unreadable;
    try {
        const auto name = entryNameOf(blob);
        if (!name || !_store)
            return std::nullopt;
        std::optional<QByteArray> wrapKey = _store->read(*name);
        if (!wrapKey) {
            switch (_store->lastFailure()) {
            case SecretStore::Failure::Locked:
                _openFailure = OpenFailure::Locked;
                qCInfo(lcCrypto) << "the keyring holding the account key's wrapping key is locked";
                break;
            case SecretStore::Failure::NoAnswer:
                _openFailure = OpenFailure::NoAnswer;
                qCWarning(lcCrypto) << "the keyring did not answer for the account key's wrapping key";
                break;
            default:
                qCWarning(lcCrypto) << "the keyring holds no wrapping key for the stored account key";
                break;
            }
            return std::nullopt;
        }
        // The cipher takes a bare pointer and reads 32 bytes from it, so an entry of another
        // length must be turned away here.
        if (wrapKey->size() != wrapKeySize) {
            qCWarning(lcCrypto) << "the keyring holds no wrapping key for the stored account key";
            return std::nullopt;
        }
        const QByteArray header = blob.left(headerSize);
        const QByteArray nonce = blob.mid(headerSize, nonceSize);
        // What lies between nonce and tag. In a blob of 100 bytes the header takes 0-15, the nonce
        // 16-27, the ciphertext 28-83 (100 - 16 - 12 - 16 = 56 bytes) and the tag 84-99.
        const QByteArray sealed = blob.mid(headerSize + nonceSize, blob.size() - headerSize - nonceSize - tagSize);
        QByteArray tag = blob.right(tagSize);

        CipherCtx ctx(EVP_CIPHER_CTX_new());
        QByteArray plain(sealed.size(), Qt::Uninitialized);
        int len = 0;
        // Mirrors the sealing steps with the same header as additional data. The expected tag has
        // to be set before the final step, which is where it is compared.
        const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u8(*wrapKey), u8(nonce)) == 1
            && EVP_DecryptUpdate(ctx.get(), nullptr, &len, u8(header), int(header.size())) == 1
            && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, u8(sealed),
                                 int(sealed.size()))
                == 1
            && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1
            && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
        OPENSSL_cleanse(wrapKey->data(), size_t(wrapKey->size()));
        // Decryption fills `plain` before the tag is checked, so after a failure it may hold
        // unauthenticated bytes; they are wiped and not returned.
        if (!ok) {
            OPENSSL_cleanse(plain.data(), size_t(plain.size()));
            qCWarning(lcCrypto) << "the stored account key does not open with the keyring's wrapping key";
            return std::nullopt;
        }
        _openFailure = OpenFailure::None;
        return plain;
    } catch (...) {
        return std::nullopt;
    }
}

void KeychainKeyProtection::discard(const QByteArray& blob)
{
    try {
        // A blob that is not keyring-sealed, or is too short, has no entry name, so nothing is
        // removed for it.
        if (const auto name = entryNameOf(blob); name && _store)
            _store->remove(*name);
    } catch (...) {}
}

bool KeychainKeyProtection::readyToProtect() { return _store && _store->access() == SecretStore::Access::Open; }

void KeychainKeyProtection::requestUnlock(QObject* context, std::function<void(bool)> done)
{
    // Without a store the base class posts false, so the caller still gets its answer.
    if (_store)
        _store->requestUnlock(context, std::move(done));
    else
        KeyProtection::requestUnlock(context, std::move(done));
}

void KeychainKeyProtection::watchAccess(QObject* context, std::function<void()> changed)
{
    if (_store)
        _store->watchAccess(context, std::move(changed));
}
