/*
 * Builds a complete account environment for UI tests, with its preferences and database as files
 * in a directory of its own. What would come from outside is under the test's control: an
 * in-memory keyring, a clock that stands still until advanced, a wallet floor set by hand and a
 * key generator that returns a fixture key. The methods that load or store a key write it to the
 * preferences first and then call init(), so the security service picks it up as it would at a
 * start. reset() returns the same environment to having no account.
 */
#include "tst_account_env.h"

#include "core/crypto/base58.h"
#include "core/platform/key_protection.h"
#include "core/platform/keychain_key_protection.h"
#include "core/platform/plain_key_protection.h"
#include "core/platform/secret_store.h"
#include "core/crypto/rsa_helper.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/record_dao.h"
#include "core/models/record_model.h"
#include "core/state/account_steps.h"
#include "core/state/contact_groups.h"
#include "core/state/language.h"
#include "core/state/theme_setting.h"
#include "core/platform/preferences.h"
#include "core/state/wallet_provider.h"
#include "support/fixture_keys.h"

#include <QClipboard>
#include <QHash>
#include <functional>
#include <vector>
#include <QDir>
#include <QGuiApplication>
#include <QMetaObject>
#include <stdexcept>

namespace {
constexpr qint64 clockStart = 1766200000000; // 2025-12-20, a fixed "now" for the group timer
}

// An in-memory keyring: offline (nothing stored or read, so keys stay plain), open, or locked
// (reads fail as a locked keyring's do; its unlock prompt is dismissed).
class TestKeyring : public SecretStore
{
public:
    enum class Mode { Offline, Open, Locked };
    Mode mode = Mode::Offline;
    int unlockRequests = 0;
    std::function<void()> onUnlockRequested;

    bool write(const QString& name, const QByteArray& secret) override
    {
        // Only an open keyring stores anything. A refused write reports Locked or, when offline,
        // NoAnswer, while a refused offline read reports Unspecified.
        _failure = mode == Mode::Open ? Failure::None : mode == Mode::Locked ? Failure::Locked : Failure::NoAnswer;
        if (mode == Mode::Open)
            _entries[name] = secret;
        return mode == Mode::Open;
    }
    std::optional<QByteArray> read(const QString& name) override
    {
        if (mode != Mode::Open) {
            _failure = mode == Mode::Locked ? Failure::Locked : Failure::Unspecified;
            return std::nullopt;
        }
        const auto it = _entries.find(name);
        // In an open keyring a missing entry is NotFound, which callers can tell apart from a
        // keyring that could not be read.
        _failure = it == _entries.end() ? Failure::NotFound : Failure::None;
        return it == _entries.end() ? std::nullopt : std::optional<QByteArray>(it.value());
    }
    bool remove(const QString& name) override
    {
        // Works in every mode and leaves the last failure as it was.
        _entries.remove(name);
        return true;
    }
    Failure lastFailure() const override { return _failure; }
    Access access() override
    {
        return mode == Mode::Open ? Access::Open : mode == Mode::Locked ? Access::Locked : Access::Unknown;
    }
    void requestUnlock(QObject* context, std::function<void(bool)> done) override
    {
        // Counted before the callback runs, so a listener reading the count finds this request
        // included.
        ++unlockRequests;
        if (onUnlockRequested)
            onUnlockRequested();
        SecretStore::requestUnlock(context, std::move(done));
    }
    void watchAccess(QObject*, std::function<void()> changed) override { _watchers.push_back(std::move(changed)); }
    void tellWatchers()
    {
        for (const auto& watcher : _watchers)
            watcher();
    }

private:
    QHash<QString, QByteArray> _entries;
    Failure _failure = Failure::None;
    std::vector<std::function<void()>> _watchers;
};

namespace {
// The same keyring for a second user of it (the sealing in storeKeyInLockedKeyring).
class ForwardingStore : public SecretStore
{
public:
    // The sealer owns its store through a unique_ptr, so it is given this forwarder, whose
    // destruction leaves the keyring alone. Only a reference is held: the keyring must outlive it.
    explicit ForwardingStore(SecretStore& to) : _to(to) {}
    bool write(const QString& name, const QByteArray& secret) override { return _to.write(name, secret); }
    std::optional<QByteArray> read(const QString& name) override { return _to.read(name); }
    bool remove(const QString& name) override { return _to.remove(name); }

private:
    SecretStore& _to;
};
} // namespace

AccountTestEnv::AccountTestEnv(QObject* parent) : QObject(parent)
{
    _fixturePkcs8 = fixtures::accountAPkcs8();
    _prefs = std::make_unique<Preferences>(QDir(_dir.path()).filePath(QStringLiteral("account_prefs.ini")));
    _db = std::make_unique<AppDatabase>(QDir(_dir.path()).filePath(QStringLiteral("account_test.db")));
    auto keyring = std::make_unique<TestKeyring>();
    // A bare pointer, because ownership moves into the key protection and on into the security
    // service; it is valid only while _security lives.
    _keyring = keyring.get();
    _keyring->onUnlockRequested = [this] {
        // Queued, so the signal is emitted from the event loop, after requestUnlock() has
        // returned.
        QMetaObject::invokeMethod(this, &AccountTestEnv::unlockRequestsChanged, Qt::QueuedConnection);
    };
    _security = std::make_unique<SecurityService>(*_prefs, std::make_unique<KeychainKeyProtection>(std::move(keyring)));
    // A fixture key in place of a generated one: the same work off the UI thread, in milliseconds.
    _security->setKeyGenerator([this]() -> RsaKeyPair {
        if (_creationFails)
            return RsaKeyPair{};
        const auto key = RsaHelper::parsePrivateKeyFromPKCS8(_fixturePkcs8);
        if (!key)
            return RsaKeyPair{};
        RsaKeyPair pair;
        pair.privateKey = *key;
        pair.publicKey = RsaHelper::publicKeyOf(*key);
        // The generator runs off the UI thread, so a queued call raises and announces the count on
        // this object's own thread. Failed generations have returned earlier and are not counted.
        QMetaObject::invokeMethod(
            this,
            [this] {
                ++_generatedKeys;
                Q_EMIT generatedKeysChanged();
            },
            Qt::QueuedConnection);
        return pair;
    });
    _clock = clockStart;
    ContactGroups::Config config;
    // The timer ticks in real time while the time it judges by comes from _clock, so a jump by
    // advanceClock() is noticed within a few tens of milliseconds.
    config.groupTimerPeriodMs = 20;
    _language = std::make_unique<Language>(*_prefs);
    _theme = std::make_unique<ThemeSetting>(*_prefs);
    _groups = std::make_unique<ContactGroups>(*_prefs, config, [this] { return _clock; });
    _accountSteps =
        std::make_unique<AccountSteps>(*_db, *_security, *_prefs, *_groups, *_language, [this] { return _clock; });
    // As the program's context wires them: the own contact's remark follows the language.
    connect(_language.get(), &Language::localeChosen, _accountSteps.get(), &AccountSteps::rewriteOwnContact);
    _language->setLocale(QStringLiteral("en"));
    _theme->load();
    _groups->start();
    _accountSteps->init();
    _wallet = std::make_unique<WalletProvider>(*_db);
    // The wallet asks through this callback, so it gets whatever floor was set last.
    _wallet->setCurrentFloorSource([this] { return _floor; });
}

AccountTestEnv::~AccountTestEnv()
{
    // Disposed in the reverse of their start order, while the database and preferences they were
    // built on still exist.
    _wallet->dispose();
    _accountSteps->dispose();
    _groups->dispose();
}

QObject* AccountTestEnv::accountSteps() const { return _accountSteps.get(); }
QObject* AccountTestEnv::groups() const { return _groups.get(); }
QObject* AccountTestEnv::language() const { return _language.get(); }
QObject* AccountTestEnv::themeSetting() const { return _theme.get(); }
QObject* AccountTestEnv::security() const { return _security.get(); }
QObject* AccountTestEnv::wallet() const { return _wallet.get(); }

QString AccountTestEnv::fixtureAddress() const
{
    const auto account = SecurityService::accountFromPkcs8(_fixturePkcs8, 0);
    return account ? account->address : QString();
}

int AccountTestEnv::unlockRequests() const { return _keyring->unlockRequests; }

// The keyring mode and clock go back first, so the deletion and the steps that follow it already
// run under the starting conditions. The floor is zeroed before the wallet loads again, so the
// load does not see the previous test's floor.
void AccountTestEnv::reset()
{
    _keyring->mode = TestKeyring::Mode::Offline;
    _creationFails = false;
    _clock = clockStart;
    _security->deleteAccount();
    _accountSteps->onAccountDeleted();
    _language->setLocale(QStringLiteral("en"));
    _floor = 0;
    _wallet->loadWallet();
}

void AccountTestEnv::loadFixtureAccount()
{
    // Stored as unsealed hex. Both values must be in the preferences before init() reads them.
    _prefs->setString(SecurityService::prefPrivateKey, SecurityService::_bytesToHex(_fixturePkcs8));
    _prefs->setInt(SecurityService::prefCreatedAt, fixtures::fixtureCreatedAt);
    _security->init();
}

void AccountTestEnv::loadFixtureKeyWithoutTime()
{
    _prefs->setString(SecurityService::prefPrivateKey, SecurityService::_bytesToHex(_fixturePkcs8));
    // An earlier loadFixtureAccount() may have left a time behind, so it is removed and not merely
    // left unset.
    _prefs->remove(SecurityService::prefCreatedAt);
    _security->init();
}

void AccountTestEnv::storeUnreadableKey()
{
    // The marker at the front makes the blob look sealed by the keychain, but the 40 bytes after
    // it came from no sealing.
    QByteArray blob(KeyProtection::keychainMagic, KeyProtection::keychainMagicSize);
    blob += QByteArray(40, '\x5a');
    _prefs->setString(SecurityService::prefPrivateKey, SecurityService::_bytesToHex(blob));
    _security->init();
}

void AccountTestEnv::storeKeyInLockedKeyring()
{
    // Sealing has to write to the keyring, so it is open for that step. The entry outlives the
    // sealer because it sits in the shared keyring, and the lock falls before init(), which
    // therefore meets a key that exists but cannot be opened until unlockKeyring().
    _keyring->mode = TestKeyring::Mode::Open;
    KeychainKeyProtection sealer(std::unique_ptr<SecretStore>(new ForwardingStore(*_keyring)));
    const auto blob = sealer.protect(_fixturePkcs8);
    if (!blob)
        throw std::runtime_error("the test keyring did not seal the key");
    _prefs->setString(SecurityService::prefPrivateKey, SecurityService::_bytesToHex(*blob));
    _prefs->setInt(SecurityService::prefCreatedAt, fixtures::fixtureCreatedAt);
    _keyring->mode = TestKeyring::Mode::Locked;
    _security->init();
}

void AccountTestEnv::unlockKeyring()
{
    // Opened before the watchers are told, since one that reads at once would otherwise still find
    // it locked.
    _keyring->mode = TestKeyring::Mode::Open;
    _keyring->tellWatchers();
}

void AccountTestEnv::setCreationFails(bool fails) { _creationFails = fails; }

QString AccountTestEnv::fixtureBackup(const QString& password)
{
    // Separate preferences and a separate service make the backup, so the account under test is
    // not touched. A failed export gives an empty string.
    Preferences scratchPrefs(QDir(_dir.path()).filePath(QStringLiteral("scratch.ini")));
    SecurityService scratch(scratchPrefs, std::make_unique<PlainKeyProtection>());
    scratchPrefs.setString(SecurityService::prefPrivateKey, SecurityService::_bytesToHex(_fixturePkcs8));
    scratch.init();
    return scratch.exportBackupString(password).value_or(QString());
}

// Moves the time for groups and account steps alike: from the start value, 60000 gives
// 1766200060000. A fraction of a millisecond is dropped.
void AccountTestEnv::advanceClock(double ms) { _clock += qint64(ms); }

QString AccountTestEnv::storedKeyText() const { return _prefs->getString(SecurityService::prefPrivateKey); }

QString AccountTestEnv::clipboardText() const { return QGuiApplication::clipboard()->text(); }

void AccountTestEnv::setFloor(double floor) { _floor = qint64(floor); }

// Hashes are given as hex text, and a number left out becomes 0. `usedby` is set only when given,
// so an unspent record keeps the model's default.
void AccountTestEnv::addRecord(const QVariantMap& r)
{
    RecordModel record;
    record.txid = QByteArray::fromHex(r.value(QStringLiteral("txid")).toString().toLatin1());
    record.floor = r.value(QStringLiteral("floor")).toLongLong();
    record.used = r.value(QStringLiteral("used")).toLongLong();
    const QString usedby = r.value(QStringLiteral("usedby")).toString();
    if (!usedby.isEmpty())
        record.usedby = QByteArray::fromHex(usedby.toLatin1());
    record.direction = r.value(QStringLiteral("direction")).toLongLong();
    record.value = r.value(QStringLiteral("value")).toLongLong();
    record.stamp = r.value(QStringLiteral("stamp")).toLongLong();
    const auto own = SecurityService::accountFromPkcs8(_fixturePkcs8, 0);
    // The fixture account is the recipient, whichever account is loaded; the filler hash serves
    // only if the fixture key cannot be parsed.
    record.recipient = own ? own->addressHash : QByteArray(32, '\x01');
    record.sender =
        QByteArray::fromHex(r.value(QStringLiteral("sender"),
                                    QStringLiteral("7a1c0e55f0b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6071829304152"))
                                .toString()
                                .toLatin1());
    _db->recordDao().insert(record);
}

void AccountTestEnv::markSpent(const QString& txidHex, double used, const QString& usedbyHex)
{
    _db->recordDao().setUsed(QByteArray::fromHex(txidHex.toLatin1()), QByteArray::fromHex(usedbyHex.toLatin1()),
                             qint64(used), QStringLiteral("\n# used in test"));
}

QString AccountTestEnv::addressText(const QString& hex)
{
    // The hex is decoded first, so "00ff" is encoded as two bytes, not as four characters.
    return Base58::encodeWithCheck(QByteArray::fromHex(hex.toLatin1()));
}
