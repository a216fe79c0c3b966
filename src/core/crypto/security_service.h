#pragma once
// The user's identity over its life: loads the stored key at start, makes a new one (off the UI
// thread), exports and restores the encrypted backup string, deletes it. The key lives in the
// preferences ("private_key_pkcs8", hex of the protected PKCS#8; "account_created_at", ms).
//
// Beside the key it keeps the local storage key ("local_storage_key"): 32 random bytes that
// seal what is stored in the clear otherwise (see LocalSeal), protected the same way as the key,
// made with the account (or at the first start with an account that has none), new on restore,
// removed with the account. While it cannot be opened the seal holds no key.
//
// A stored key that exists but cannot be opened (keyring gone, profile copied from another user)
// is never treated as "no account": init() gives none and storedKeyUnreadable becomes true, and
// a new account may replace it only with the caller's explicit confirmation. Restoring a backup
// (or deleting) is allowed and clears that state.
//
// A key whose keyring is locked, or does not answer, is the account itself waiting to be opened:
// waitingForKeyring is true, creating or restoring another account is refused outright, and the
// key is opened as soon as the keyring is (its own unlock prompt, asked for at once; a change of
// the keyring noticed; retryKeyring()). storedAccountOpened then reports the account.
//
// A key stored plain because no keyring answered when it was written is sealed at a later
// start where a keyring is open: written there, opened again and compared, and only then does
// the sealed form replace the plain one.
//
// Lives on the UI thread; currentAccount() and hasAccount() may also be called from the sync
// engine's thread. Never logs or reports a key, pass-phrase or backup string.

#include "core/crypto/account_model.h"
#include "core/crypto/local_seal.h"
#include "core/platform/key_protection.h"
#include "core/crypto/rsa_key_pair.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Preferences;

class SecurityService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY accountChanged)
    Q_PROPERTY(bool keyProtected READ keyProtected NOTIFY accountChanged)
    Q_PROPERTY(bool storedKeyUnreadable READ storedKeyUnreadable NOTIFY accountChanged)
    Q_PROPERTY(bool creatingAccount READ creatingAccount NOTIFY creatingAccountChanged)
    Q_PROPERTY(bool waitingForKeyring READ waitingForKeyring NOTIFY accountChanged)
    Q_PROPERTY(bool keyringLocked READ keyringLocked NOTIFY accountChanged)
    Q_PROPERTY(bool unlockPending READ unlockPending NOTIFY unlockPendingChanged)

public:
    static inline const QString prefPrivateKey = QStringLiteral("private_key_pkcs8");
    static inline const QString prefCreatedAt = QStringLiteral("account_created_at");
    static inline const QString prefStorageKey = QStringLiteral("local_storage_key");

    // Uses the platform's key protection (KeyProtection::createDefault()).
    explicit SecurityService(Preferences& prefs, QObject* parent = nullptr);
    SecurityService(Preferences& prefs, std::unique_ptr<KeyProtection> protection, QObject* parent = nullptr);
    ~SecurityService() override;

    // Loads the stored account. None when there is no stored key, when it is not a key, or when
    // it cannot be opened (then storedKeyUnreadable() is true).
    std::optional<AccountModel> init();

    // A copy of the loaded account (take it once per operation), or none.
    std::optional<AccountModel> currentAccount() const;
    bool hasAccount() const;
    // True when the stored key of the current account is protected by the OS; false when it is
    // stored as plain hex (no keyring answered) or there is no account.
    bool keyProtected() const { return _keyProtected; }
    // True when a stored key exists but could not be opened; see the class comment.
    bool storedKeyUnreadable() const { return _storedKeyUnreadable; }
    bool creatingAccount() const { return _creating; }
    // The stored key waits for its keyring: locked, or not answering (see the class comment).
    bool waitingForKeyring() const { return _keyringWait != KeyringWait::None; }
    bool keyringLocked() const { return _keyringWait == KeyringWait::Locked; }
    // The keyring's unlock prompt, asked for by this service, has not ended yet.
    bool unlockPending() const { return _unlockPending; }

    // While waitingForKeyring(): asks for the keyring's unlock prompt again when it is locked,
    // then tries the stored key once more (at once when the keyring did not answer). Does
    // nothing otherwise.
    Q_INVOKABLE void retryKeyring();

    // Starts making a new account: the key is generated on a worker thread (seconds), then stored
    // and made current on this object's thread, ending in accountCreated or accountCreationFailed.
    // Gives false and starts nothing when a creation is already running, when
    // storedKeyUnreadable() and `replaceUnreadableKey` is false, or while waitingForKeyring()
    // whatever `replaceUnreadableKey` says (accountCreationFailed says why).
    // An existing readable account is replaced.
    bool createNewAccount(bool replaceUnreadableKey = false);
    // The same on the calling thread, for tools and tests. Throws std::runtime_error when it
    // refuses (unreadable key without confirmation) or the preferences cannot be written.
    AccountModel createNewAccountSync(bool replaceUnreadableKey = false);

    // The backup string of the current account under `passphrase`, or none (no account, cipher failure).
    std::optional<QString> exportBackupString(const QString& passphrase) const;
    // The longest backup text (white space around it not counted) that is decoded. A backup
    // string of this program is at most 3,273 characters (worked out in the .cpp); decoding takes
    // time with the square of the length, so anything longer is refused before it is decoded.
    static constexpr qsizetype maxBackupTextLength = 4096;

    // Makes the account in `backupText` (white space around it ignored) current and stores it.
    // None for any bad text (also one longer than maxBackupTextLength) or a wrong pass-phrase;
    // then nothing changes. Throws std::runtime_error when the preferences cannot be written,
    // and refuses (throws, nothing changed) while waitingForKeyring().
    std::optional<AccountModel> restoreFromBackup(const QString& backupText, const QString& passphrase);

    // What a backup string carries: the IV text and the cipher text of the PKCS#8 key.
    struct BackupParts
    {
        QString ivText;
        QByteArray cipher;
    };
    // The parts of `backupText` (white space around it ignored), or none when it is not a
    // checked Base58 text or its payload is too short to hold a key. Reads the text only: the
    // key derivation and decryption are restoreFromBackup's.
    static std::optional<BackupParts> parseBackupText(const QString& backupText);
    // Removes the stored key and the current account.
    void deleteAccount();

    // Lower-case hex, two digits per byte.
    static QString _bytesToHex(const QByteArray& bytes);
    // One byte per pair of hex digits (either case); a last odd digit is ignored. A pair that is
    // not hex gives none.
    static std::optional<QByteArray> _hexToBytes(const QString& text);
    // Upper-case hex of bytes 20..69 of a PKCS#8 encoding, or "***" for fewer than 80 bytes.
    static QString _extractPrivateKeyPart(const QByteArray& pkcs8);

    // The account for a PKCS#8 encoding (createdAt as given), or none when it is not a key.
    static std::optional<AccountModel> accountFromPkcs8(const QByteArray& pkcs8, qint64 createdAt);

    // The seal of the local storage key, shared by every database connection; it holds a key
    // only while an account is loaded and its storage key opens.
    std::shared_ptr<LocalSeal> localSeal() const { return _seal; }

    // Replaces the key generator (tests use a fixture key instead of making one). Thread-safe to
    // call only while no creation runs.
    void setKeyGenerator(std::function<RsaKeyPair()> generator);

Q_SIGNALS:
    // Current account, keyProtected or storedKeyUnreadable changed.
    void accountChanged();
    void creatingAccountChanged();
    void accountCreated(const AccountModel& account);
    // `error` is a short English text (never key material), shown after "Error creating account: ".
    void accountCreationFailed(const QString& error);
    // The stored key opened after init() had to wait for its keyring.
    void storedAccountOpened(const AccountModel& account);
    void unlockPendingChanged();

private:
    enum class KeyringWait { None, Locked, NoAnswer };

    // Reads the stored key and sets the account state from it; no signal.
    std::optional<AccountModel> _load();
    // Seals a key found stored plain, when the keyring is open now; keeps it plain otherwise.
    void _sealPlainKey(const AccountModel& account, const QString& plainText);
    // Tries the stored key again while it waits for its keyring.
    void _retryLoad();
    void _askForUnlock();
    void _watchKeyring();
    void _setUnlockPending(bool pending);
    // Throws std::runtime_error while the stored key waits for its keyring.
    void _refuseWhileWaiting() const;
    // Stores the key (protected when possible) and the time; throws std::runtime_error on failure.
    void _storeAccount(const AccountModel& account);
    AccountModel _finishCreation(const RsaKeyPair& pair);
    void _setCreating(bool creating);
    // The local storage key (security_service_storage_key.cpp): loads it, or makes one when
    // none is stored; replaces it with a new one; removes it. Never logs the key.
    void _loadStorageKey();
    void _storeNewStorageKey();
    void _protectPlainStorageKey(const QByteArray& key, const QString& plainText);
    void _removeStorageKey();

    Preferences& _prefs;
    std::unique_ptr<KeyProtection> _protection;
    std::function<RsaKeyPair()> _generator;
    void _setCurrent(std::optional<AccountModel> account);

    mutable QMutex _currentMutex; // guards _current, read by the sync engine's thread
    std::optional<AccountModel> _current;
    bool _keyProtected = false;
    bool _storedKeyUnreadable = false;
    bool _creating = false;
    KeyringWait _keyringWait = KeyringWait::None;
    bool _unlockPending = false;
    bool _watchingKeyring = false;
    std::shared_ptr<LocalSeal> _seal = std::make_shared<LocalSeal>();
};
