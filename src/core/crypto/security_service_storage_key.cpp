// SecurityService: the local storage key, kept beside the account key and protected like it.

#include "core/crypto/security_service.h"

#include "core/platform/log_crypto.h"
#include "core/platform/preferences.h"

#include <QLoggingCategory>

#include <stdexcept>

void SecurityService::_loadStorageKey()
{
    const QString text = _prefs.getString(prefStorageKey).trimmed();
    if (text.isEmpty()) {
        // An account of a build before the seal: it gets its key now, at its first start here.
        try {
            _storeNewStorageKey();
        } catch (const std::exception& e) {
            _seal->setKey(std::nullopt);
            qCWarning(lcCrypto) << "the local storage key could not be made:" << e.what();
        }
        return;
    }
    const std::optional<QByteArray> blob = _hexToBytes(text);
    std::optional<QByteArray> key;
    if (blob && blob->size() == LocalSeal::keySize) {
        key = blob; // stored plain: no secret service answered when it was made
    } else if (blob) {
        const auto kind = KeyProtection::classify(*blob);
        if (_protection
            && (kind == KeyProtection::StoredKind::KeychainSealed || kind == KeyProtection::StoredKind::Dpapi))
            key = _protection->unprotect(*blob);
    }
    if (key && key->size() == LocalSeal::keySize) {
        _seal->setKey(key);
        // Stored plain while no secret service answered: protected now that one does, like the
        // account key; on any failure it stays as it was.
        if (blob->size() == LocalSeal::keySize && _protection && _protection->readyToProtect())
            _protectPlainStorageKey(*key, text);
        return;
    }
    // Kept as it is, like an unreadable account key: it may open later (keyring unlocked), and a
    // new key would lose every sealed row. Until then nothing sealed is read or written.
    _seal->setKey(std::nullopt);
    qCWarning(lcCrypto) << "the local storage key cannot be opened here; sealed rows are left alone";
}

void SecurityService::_protectPlainStorageKey(const QByteArray& key, const QString& plainText)
{
    const std::optional<QByteArray> blob = _protection->protect(key);
    if (!blob)
        return;
    const std::optional<QByteArray> back = _protection->unprotect(*blob);
    const QString sealedText = _bytesToHex(*blob);
    bool stored = false;
    if (back && *back == key) {
        try {
            _prefs.setString(prefStorageKey, sealedText);
            stored = _prefs.getString(prefStorageKey).trimmed() == sealedText;
            if (!stored)
                _prefs.setString(prefStorageKey, plainText);
        } catch (const std::exception&) {}
    }
    if (!stored) {
        _protection->discard(*blob);
        qCWarning(lcCrypto) << "the local storage key could not be protected; it stays unprotected";
    }
}

void SecurityService::_storeNewStorageKey()
{
    const std::optional<QByteArray> key = LocalSeal::makeKey();
    if (!key)
        throw std::runtime_error("No random bytes for the local storage key");
    const QString previous = _prefs.getString(prefStorageKey).trimmed();

    QString text;
    if (_protection) {
        // As for the account key: stored protected only if it opens again right now.
        if (const std::optional<QByteArray> blob = _protection->protect(*key)) {
            const std::optional<QByteArray> back = _protection->unprotect(*blob);
            if (back && *back == *key) {
                text = _bytesToHex(*blob);
            } else {
                _protection->discard(*blob);
                qCWarning(lcCrypto) << "the protected storage key did not open again; storing it unprotected";
            }
        }
    }
    if (text.isEmpty())
        text = _bytesToHex(*key);
    _prefs.setString(prefStorageKey, text);
    _seal->setKey(key);

    if (_protection && !previous.isEmpty() && previous != text) {
        if (const auto old = _hexToBytes(previous))
            _protection->discard(*old);
    }
}

void SecurityService::_removeStorageKey()
{
    const QString previous = _prefs.getString(prefStorageKey).trimmed();
    _prefs.remove(prefStorageKey);
    _seal->setKey(std::nullopt);
    if (_protection && !previous.isEmpty()) {
        if (const auto old = _hexToBytes(previous))
            _protection->discard(*old);
    }
}
