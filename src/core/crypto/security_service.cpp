/*
 * Keeps one RSA account in step between the preferences, where its key is hex text in sealed or
 * plain form, and _current, which other threads read under a mutex. Loading runs through _load(),
 * which classifies the stored bytes, opens them and sets the flags behind the properties; init()
 * and _retryLoad() add the signals. Creation and restore both build an AccountModel with
 * accountFromPkcs8(), then store the key, renew the storage key, publish the account and signal,
 * in that order. While _keyringWait is set, both refuse, so the waiting key is not overwritten.
 */
#include "core/crypto/security_service.h"

#include <QMutexLocker>

#include "core/crypto/aes_helper.h"
#include "core/crypto/base58.h"
#include "core/crypto/rsa_helper.h"
#include "core/platform/preferences.h"
#include "core/platform/log_crypto.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace {

// Counted in characters and bytes alike, since the IV text is written as Latin-1; export joins and
// parseBackupText() splits at this same offset.
constexpr int backupIvLength = 16;
// IV text plus the smallest cipher text worth trying.
constexpr int backupMinPayload = 32;

// The longest PKCS#8 encoding of a 4096-bit key: every INTEGER at its longest, with a sign byte in
// front of n, d, p, q and the three CRT values (the fixture keys are 2,373 to 2,375 bytes).
constexpr qsizetype maxKeyPkcs8Bytes = 26 + (3 + 517 + 5 + 517 + 5 * 261) + 4;
// 26 bytes come before the inner sequence and 4 are its own header; then version 3, n 517, e 5, d
// 517 and five CRT-sized numbers of 261. 517 is a 4-byte tag and length, a sign byte and 512 bytes
// of number.
static_assert(maxKeyPkcs8Bytes == 2377);
// Version byte and CRC, the IV text, then the cipher text, as long as the key (CFB-8).
constexpr qsizetype maxBackupBytes = 3 + backupIvLength + maxKeyPkcs8Bytes;
// Base58 writes at most log(256)/log(58) < 1.3658 digits per byte.
constexpr qsizetype maxBackupDigits = (maxBackupBytes * 13658 + 9999) / 10000;
// 3 + 16 + 2377 = 2396 bytes; 2396 * 13658 = 32,724,568, and adding 9999 before the division
// rounds up to 3273. The assert fails the build if the public limit ever drops to where a real
// backup would be refused.
static_assert(maxBackupDigits == 3273 && SecurityService::maxBackupTextLength > maxBackupDigits);

// These texts serve both as exception messages and as the accountCreationFailed argument, so they
// must stay presentable to the user and free of key material.
const char* const refuseUnreadable =
    "A stored account key could not be opened; replacing it with a new account needs confirmation";
const char* const refuseWaiting =
    "The stored account key waits for the keyring to be unlocked; no other account replaces it";

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace

SecurityService::SecurityService(Preferences& prefs, QObject* parent)
    : SecurityService(prefs, KeyProtection::createDefault(), parent)
{}

// `protection` may be null: the account key is then stored as plain hex, and a sealed key found in
// the preferences counts as unreadable.
SecurityService::SecurityService(Preferences& prefs, std::unique_ptr<KeyProtection> protection, QObject* parent)
    : QObject(parent),
      _prefs(prefs),
      _protection(std::move(protection)),
      _generator(&RsaHelper::generateRsaKeyPair)
{}

SecurityService::~SecurityService() = default;

void SecurityService::setKeyGenerator(std::function<RsaKeyPair()> generator)
{
    // An empty function falls back to the real generator, so _generator can be called without a
    // check.
    _generator = generator ? std::move(generator) : std::function<RsaKeyPair()>(&RsaHelper::generateRsaKeyPair);
}

// Derives everything from the private key: public key, its X.509 encoding, the SHA-256 of that,
// and the checked Base58 of the hash as address. A change to any of these steps gives existing
// users a different address.
std::optional<AccountModel> SecurityService::accountFromPkcs8(const QByteArray& pkcs8, qint64 createdAt)
{
    const std::optional<RsaPrivateKey> key = RsaHelper::parsePrivateKeyFromPKCS8(pkcs8);
    if (!key)
        return std::nullopt;
    AccountModel account;
    account.privateKey = *key;
    account.publicKey = RsaHelper::publicKeyOf(*key);
    if (account.publicKey.isNull())
        return std::nullopt;
    account.publicKeyX509 = RsaHelper::encodePublicKeyToX509(account.publicKey);
    account.addressHash = RsaHelper::sha256(account.publicKeyX509);
    account.address = Base58::encodeWithCheck(account.addressHash);
    // The bytes are kept as given, not encoded again, so what is stored or exported later is
    // exactly what was parsed here.
    account.privateKeyPkcs8 = pkcs8;
    account.privateKeyPart = _extractPrivateKeyPart(pkcs8);
    account.createdAt = createdAt;
    return account;
}

void SecurityService::_setCurrent(std::optional<AccountModel> account)
{
    // Held for the assignment only. Callers emit accountChanged after this returns, so a slot may
    // call currentAccount() without deadlocking on this non-recursive mutex.
    QMutexLocker lock(&_currentMutex);
    _current = std::move(account);
}

std::optional<AccountModel> SecurityService::currentAccount() const
{
    QMutexLocker lock(&_currentMutex);
    // The copy is made before the lock is released, so the caller's account stays whole even if
    // another one replaces it meanwhile.
    return _current;
}

bool SecurityService::hasAccount() const
{
    QMutexLocker lock(&_currentMutex);
    return _current.has_value();
}

std::optional<AccountModel> SecurityService::init()
{
    std::optional<AccountModel> loaded = _load();
    // Sent even when nothing was loaded, because the unreadable and waiting flags share this
    // signal. The unlock prompt comes after it, so listeners already know the state when the
    // prompt starts.
    Q_EMIT accountChanged();
    if (_keyringWait == KeyringWait::Locked)
        _askForUnlock();
    return loaded;
}

std::optional<AccountModel> SecurityService::_load()
{
    const QString text = _prefs.getString(prefPrivateKey).trimmed();
    const qint64 createdAt = _prefs.getInt(prefCreatedAt, 0);

    std::optional<AccountModel> loaded;
    // Reset first because _retryLoad() runs this again: a flag from the earlier attempt must not
    // outlive it.
    _keyProtected = false;
    _storedKeyUnreadable = false;
    _keyringWait = KeyringWait::None;

    if (!text.isEmpty()) {
        const std::optional<QByteArray> blob = _hexToBytes(text);
        // Text that is not hex takes the same path as bytes of an unknown kind.
        const auto kind = blob ? KeyProtection::classify(*blob) : KeyProtection::StoredKind::Unknown;
        switch (kind) {
        case KeyProtection::StoredKind::Plain:
            loaded = accountFromPkcs8(*blob, createdAt);
            if (!loaded)
                qCWarning(lcCrypto) << "the stored account key is not a key; starting without an account";
            else if (_protection && _protection->readyToProtect())
                _sealPlainKey(*loaded, text);
            break;
        case KeyProtection::StoredKind::KeychainSealed:
        case KeyProtection::StoredKind::Dpapi: {
            std::optional<QByteArray> pkcs8 = _protection ? _protection->unprotect(*blob) : std::nullopt;
            if (pkcs8)
                loaded = accountFromPkcs8(*pkcs8, createdAt);
            if (loaded) {
                _keyProtected = true;
            } else {
                // Kept as it is: it may open again (keyring unlocked, back on the right profile).
                _storedKeyUnreadable = true;
                // lastOpenFailure() is asked only when unprotect() itself gave nothing. If it gave
                // bytes that are no key, waiting for the keyring cannot help, so the key counts as
                // unreadable.
                const auto why =
                    pkcs8 || !_protection ? KeyProtection::OpenFailure::Unreadable : _protection->lastOpenFailure();
                if (why == KeyProtection::OpenFailure::Locked) {
                    _keyringWait = KeyringWait::Locked;
                    qCWarning(lcCrypto) << "the stored account key waits for its keyring to be unlocked";
                } else if (why == KeyProtection::OpenFailure::NoAnswer) {
                    _keyringWait = KeyringWait::NoAnswer;
                    qCWarning(lcCrypto) << "the stored account key waits for its keyring to answer";
                } else {
                    qCWarning(lcCrypto) << "the stored account key is protected and cannot be opened here";
                }
                if (_keyringWait != KeyringWait::None)
                    _watchKeyring();
            }
            break;
        }
        case KeyProtection::StoredKind::Unknown:
            qCWarning(lcCrypto) << "the stored account key has an unknown form; starting without an account";
            break;
        }
    }
    if (loaded)
        _loadStorageKey();
    else
        _seal->setKey(std::nullopt);
    // Published last, after the seal has been dealt with, so another thread that sees the account
    // does not get ahead of the storage key.
    _setCurrent(loaded);
    return loaded;
}

// Needs a non-null _protection, which _load() checks. Each early return leaves the account loaded
// and its plain form in use; failure here must not stop the start.
void SecurityService::_sealPlainKey(const AccountModel& account, const QString& plainText)
{
    std::optional<QByteArray> blob = _protection->protect(account.privateKeyPkcs8);
    if (!blob)
        return;
    const std::optional<QByteArray> back = _protection->unprotect(*blob);
    if (!back || *back != account.privateKeyPkcs8) {
        _protection->discard(*blob);
        qCWarning(lcCrypto) << "the sealed account key did not open again; it stays unprotected";
        return;
    }
    const QString sealedText = _bytesToHex(*blob);
    try {
        _prefs.setString(prefPrivateKey, sealedText);
    } catch (const std::exception& e) {
        _protection->discard(*blob);
        qCWarning(lcCrypto) << "the sealed account key could not be stored; it stays unprotected:" << e.what();
        return;
    }
    // What the store gives back must be the sealed form; else the plain one goes back in.
    if (_prefs.getString(prefPrivateKey).trimmed() != sealedText) {
        // Best effort: a second failure is swallowed, since the account is already in memory and
        // start-up goes on.
        try {
            _prefs.setString(prefPrivateKey, plainText);
        } catch (const std::exception&) {}
        _protection->discard(*blob);
        qCWarning(lcCrypto) << "the sealed account key did not read back; it stays unprotected";
        return;
    }
    _keyProtected = true;
    qCInfo(lcCrypto) << "the account key, stored unprotected before, is now sealed by the keyring";
}

void SecurityService::_watchKeyring()
{
    if (_watchingKeyring || !_protection)
        return;
    // Never reset, so repeated failed loads register one watch only. The callback therefore checks
    // the state at the time it fires and does nothing once the wait is over.
    _watchingKeyring = true;
    _protection->watchAccess(this, [this] {
        if (_keyringWait != KeyringWait::None && !_creating)
            _retryLoad();
    });
}

void SecurityService::_askForUnlock()
{
    if (_unlockPending || !_protection)
        return;
    // Set before the request, so that an answer arriving during the call still clears it
    // afterwards, and a second call meanwhile opens no further prompt.
    _setUnlockPending(true);
    _protection->requestUnlock(this, [this](bool open) {
        _setUnlockPending(false);
        if (!open)
            qCInfo(lcCrypto) << "the keyring stays locked";
        // Tried either way: it may have been unlocked elsewhere meanwhile.
        _retryLoad();
    });
}

void SecurityService::retryKeyring()
{
    if (_keyringWait == KeyringWait::None)
        return;
    if (_keyringWait == KeyringWait::Locked)
        _askForUnlock();
    else
        _retryLoad();
}

void SecurityService::_retryLoad()
{
    // A watch event and an unlock answer can both arrive for one unlocking; the second finds the
    // wait over and stops here, so storedAccountOpened is not sent twice.
    if (_keyringWait == KeyringWait::None || hasAccount())
        return;
    const std::optional<AccountModel> loaded = _load();
    Q_EMIT accountChanged();
    if (loaded) {
        qCInfo(lcCrypto) << "the stored account key opened";
        Q_EMIT storedAccountOpened(*loaded);
    }
}

void SecurityService::_setUnlockPending(bool pending)
{
    if (_unlockPending == pending)
        return;
    _unlockPending = pending;
    Q_EMIT unlockPendingChanged();
}

void SecurityService::_refuseWhileWaiting() const
{
    if (_keyringWait != KeyringWait::None)
        throw std::runtime_error(refuseWaiting);
}

void SecurityService::_storeAccount(const AccountModel& account)
{
    // Read before the write below replaces it, as it is needed to discard the old sealed form.
    const QString previous = _prefs.getString(prefPrivateKey).trimmed();

    QString text;
    bool isProtected = false;
    if (_protection) {
        std::optional<QByteArray> blob = _protection->protect(account.privateKeyPkcs8);
        // Stored only if it opens again right now; otherwise the plain form is the one that
        // cannot be lost.
        if (blob) {
            const std::optional<QByteArray> back = _protection->unprotect(*blob);
            if (back && *back == account.privateKeyPkcs8) {
                text = _bytesToHex(*blob);
                isProtected = true;
            } else {
                _protection->discard(*blob);
                qCWarning(lcCrypto) << "the protected key did not open again; storing it unprotected";
            }
        }
    }
    if (!isProtected)
        text = _bytesToHex(account.privateKeyPkcs8);

    // Throws on failure, before the old form is discarded and before _keyProtected changes, so the
    // earlier stored key can still be opened.
    _prefs.setString(prefPrivateKey, text);
    _prefs.setInt(prefCreatedAt, account.createdAt);
    _keyProtected = isProtected;

    // Equal text means the stored form is the one just written; discarding it would drop the key
    // in use.
    if (_protection && !previous.isEmpty() && previous != text) {
        if (const auto old = _hexToBytes(previous))
            _protection->discard(*old);
    }
}

AccountModel SecurityService::_finishCreation(const RsaKeyPair& pair)
{
    if (pair.privateKey.isNull())
        throw std::runtime_error("Key generation failed");
    // Checked again although the callers did so at the start: generation takes seconds, and the
    // state may have changed by now.
    _refuseWhileWaiting();
    if (_storedKeyUnreadable)
        throw std::runtime_error(refuseUnreadable);
    // Built from the encoded bytes, the way a stored key is loaded, so an encoding that cannot be
    // read back fails here and not at the next start.
    std::optional<AccountModel> account =
        accountFromPkcs8(RsaHelper::encodePrivateKeyToPKCS8(pair.privateKey), nowMs());
    if (!account)
        throw std::runtime_error("Key generation failed");
    // Storing comes first: if it throws, the current account is still the old one and no signal
    // has gone out.
    _storeAccount(*account);
    _storeNewStorageKey();
    _setCurrent(account);
    _storedKeyUnreadable = false;
    Q_EMIT accountChanged();
    return *account;
}

AccountModel SecurityService::createNewAccountSync(bool replaceUnreadableKey)
{
    // Refusals come before the generator runs, so a caller does not wait seconds for a key that
    // would be thrown away.
    _refuseWhileWaiting();
    if (_storedKeyUnreadable && !replaceUnreadableKey)
        throw std::runtime_error(refuseUnreadable);
    const RsaKeyPair pair = _generator();
    // The confirmation covers this creation only.
    const bool wasUnreadable = _storedKeyUnreadable;
    // _finishCreation() refuses while this flag is set, so a confirmed replacement clears it; the
    // catch below puts it back if nothing was replaced.
    _storedKeyUnreadable = false;
    try {
        return _finishCreation(pair);
    } catch (...) {
        _storedKeyUnreadable = wasUnreadable;
        throw;
    }
}

bool SecurityService::createNewAccount(bool replaceUnreadableKey)
{
    // The one refusal without a signal: the running creation will report its own end, and a
    // failure signal here would be taken for that.
    if (_creating)
        return false;
    if (_keyringWait != KeyringWait::None) {
        Q_EMIT accountCreationFailed(QString::fromLatin1(refuseWaiting));
        return false;
    }
    if (_storedKeyUnreadable && !replaceUnreadableKey) {
        Q_EMIT accountCreationFailed(QString::fromLatin1(refuseUnreadable));
        return false;
    }
    _setCreating(true);
    auto* watcher = new QFutureWatcher<RsaKeyPair>(this);
    // Connected before setFuture(), so a generator that finishes at once, such as a test's
    // fixture, is not missed. With `this` as context the slot runs on this object's thread.
    connect(watcher, &QFutureWatcher<RsaKeyPair>::finished, this, [this, watcher, replaceUnreadableKey] {
        watcher->deleteLater();
        const bool wasUnreadable = _storedKeyUnreadable;
        if (replaceUnreadableKey)
            _storedKeyUnreadable = false;
        try {
            // A generator that threw hands its exception over here, in this slot: it must end
            // as a failed creation, not unwind into the event loop.
            const AccountModel account = _finishCreation(watcher->result());
            // Cleared before the result is announced, so a slot may start another creation
            // straight away.
            _setCreating(false);
            Q_EMIT accountCreated(account);
        } catch (const std::exception& e) {
            _storedKeyUnreadable = wasUnreadable;
            _setCreating(false);
            Q_EMIT accountCreationFailed(QString::fromUtf8(e.what()));
        }
    });
    watcher->setFuture(QtConcurrent::run(_generator));
    return true;
}

void SecurityService::_setCreating(bool creating)
{
    if (_creating == creating)
        return;
    _creating = creating;
    Q_EMIT creatingAccountChanged();
}

std::optional<QString> SecurityService::exportBackupString(const QString& passphrase) const
{
    const std::optional<AccountModel> account = _current;
    if (!account)
        return std::nullopt;
    // A new IV text is drawn for each export and travels in front of the cipher text, as
    // decryption needs it again.
    const QString ivText = AesHelper::getRandString(backupIvLength);
    const std::optional<QByteArray> cipher = AesHelper::aesEncrypt256(account->privateKeyPkcs8, passphrase, ivText);
    if (!cipher)
        return std::nullopt;
    return Base58::encodeWithCheck(ivText.toLatin1() + *cipher);
}

std::optional<SecurityService::BackupParts> SecurityService::parseBackupText(const QString& backupText)
{
    const QString text = backupText.trimmed();
    if (text.size() > maxBackupTextLength)
        return std::nullopt;
    const std::optional<QByteArray> payload = Base58::decodeWithCheck(text);
    // 32 bytes are the 16 of the IV text and at least 16 of cipher text.
    if (!payload || payload->size() < backupMinPayload)
        return std::nullopt;
    return BackupParts{QString::fromLatin1(payload->left(backupIvLength)), payload->mid(backupIvLength)};
}

std::optional<AccountModel> SecurityService::restoreFromBackup(const QString& backupText, const QString& passphrase)
{
    _refuseWhileWaiting();
    const std::optional<BackupParts> parts = parseBackupText(backupText);
    if (!parts)
        return std::nullopt;
    const std::optional<QByteArray> pkcs8 = AesHelper::aesDecrypt256(parts->cipher, passphrase, parts->ivText);
    if (!pkcs8)
        return std::nullopt;
    // CFB-8 has no padding to check, so a wrong pass-phrase can yield bytes of the right length;
    // parsing them as a key is what turns them down. The backup carries no creation time, so the
    // time of restoring is used.
    std::optional<AccountModel> account = accountFromPkcs8(*pkcs8, nowMs());
    if (!account)
        return std::nullopt;
    _storeAccount(*account);
    _storeNewStorageKey();
    _setCurrent(account);
    _storedKeyUnreadable = false;
    Q_EMIT accountChanged();
    return account;
}

void SecurityService::deleteAccount()
{
    // Fetched before the removal, since discard() needs the stored form. Deleting is not refused
    // while the keyring is awaited, which makes it the way out when the key will never open.
    const QString previous = _prefs.getString(prefPrivateKey).trimmed();
    _prefs.remove(prefPrivateKey);
    _prefs.remove(prefCreatedAt);
    if (_protection && !previous.isEmpty()) {
        if (const auto old = _hexToBytes(previous))
            _protection->discard(*old);
    }
    _removeStorageKey();
    _setCurrent(std::nullopt);
    _keyProtected = false;
    _storedKeyUnreadable = false;
    // Ends the wait: a later watch event or unlock answer then finds nothing to retry.
    _keyringWait = KeyringWait::None;
    Q_EMIT accountChanged();
}

QString SecurityService::_bytesToHex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()); }

std::optional<QByteArray> SecurityService::_hexToBytes(const QString& text)
{
    // Halving drops an odd last digit: "abc" gives the one byte 0xAB. Empty text gives an empty
    // array, not none.
    const qsizetype count = text.size() / 2;
    QByteArray out(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) {
        auto digit = [](QChar c) -> int {
            const char16_t u = c.unicode();
            if (u >= '0' && u <= '9')
                return u - '0';
            if (u >= 'a' && u <= 'f')
                return u - 'a' + 10;
            if (u >= 'A' && u <= 'F')
                return u - 'A' + 10;
            return -1;
        };
        const int a = digit(text[2 * i]);
        const int b = digit(text[2 * i + 1]);
        if (a < 0 || b < 0)
            return std::nullopt;
        // For example "7F" gives 7 * 16 + 15 = 127.
        out[i] = char(a * 16 + b);
    }
    return out;
}

QString SecurityService::_extractPrivateKeyPart(const QByteArray& pkcs8)
{
    if (pkcs8.size() < 80)
        return QStringLiteral("***");
    // Gives 100 hex digits. In the 4096-bit layout counted above, n's own bytes start at offset
    // 38, so the window ends 32 bytes into the modulus and reaches none of d, p or q. Moving or
    // widening it could expose private numbers.
    return QString::fromLatin1(pkcs8.mid(20, 50).toHex().toUpper());
}
