#pragma once
// Test-only QML singleton `AccountTestEnv` (module OstrelAccountTest) for the account and wallet
// tab tests: its own account service (keyring protection over an in-memory keyring that is
// offline, so keys are stored plain, unless a test locks it; fixture keys instead of generated
// ones), language, theme setting, contact groups (a clock the test moves, a fast group timer),
// account steps and wallet list (a floor the test sets) over its own database and preferences,
// so a test can put them into any state.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>

class AccountSteps;
class AppDatabase;
class ContactGroups;
class Language;
class Preferences;
class SecurityService;
class ThemeSetting;
class WalletProvider;

class TestKeyring;

class AccountTestEnv : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* accountSteps READ accountSteps CONSTANT)
    Q_PROPERTY(QObject* groups READ groups CONSTANT)
    Q_PROPERTY(QObject* language READ language CONSTANT)
    Q_PROPERTY(QObject* themeSetting READ themeSetting CONSTANT)
    Q_PROPERTY(QObject* security READ security CONSTANT)
    Q_PROPERTY(QObject* wallet READ wallet CONSTANT)
    Q_PROPERTY(QString fixtureAddress READ fixtureAddress CONSTANT)
    Q_PROPERTY(int generatedKeys READ generatedKeys NOTIFY generatedKeysChanged)
    // How often the account service asked for the keyring's unlock prompt.
    Q_PROPERTY(int unlockRequests READ unlockRequests NOTIFY unlockRequestsChanged)

public:
    explicit AccountTestEnv(QObject* parent = nullptr);
    ~AccountTestEnv() override;

    QObject* accountSteps() const;
    QObject* groups() const;
    QObject* language() const;
    QObject* themeSetting() const;
    QObject* security() const;
    QObject* wallet() const;
    QString fixtureAddress() const;
    int generatedKeys() const { return _generatedKeys; }
    int unlockRequests() const;

    // No account, both groups 0, empty tables, the clock back at its start, creation succeeding.
    Q_INVOKABLE void reset();
    // The fixture account stored and loaded as after a restore (createdAt set).
    Q_INVOKABLE void loadFixtureAccount();
    // The fixture key stored without a creation time, then loaded: createdAt 0.
    Q_INVOKABLE void loadFixtureKeyWithoutTime();
    // A protected-looking stored key that this machine cannot open, then loaded.
    Q_INVOKABLE void storeUnreadableKey();
    // The fixture key sealed by the test keyring, which is then locked; then loaded. The keyring's
    // unlock prompt is dismissed each time it is asked for.
    Q_INVOKABLE void storeKeyInLockedKeyring();
    // The test keyring is unlocked elsewhere (its tool, the session): the watchers are told.
    Q_INVOKABLE void unlockKeyring();
    // Makes the next creations fail in the key generator.
    Q_INVOKABLE void setCreationFails(bool fails);
    // The fixture account's backup string under `password` (made by the account service).
    Q_INVOKABLE QString fixtureBackup(const QString& password);
    // Moves the groups' and account steps' clock on.
    Q_INVOKABLE void advanceClock(double ms);
    Q_INVOKABLE QString storedKeyText() const;
    Q_INVOKABLE QString clipboardText() const;

    // Wallet: the floor the rows are judged at, and a record: txid and usedby as hex,
    // floor, used, direction, value, stamp (ms). Reload with wallet.loadWallet().
    Q_INVOKABLE void setFloor(double floor);
    Q_INVOKABLE void addRecord(const QVariantMap& record);
    // The chain showed the record's spender (hex) at floor `used`.
    Q_INVOKABLE void markSpent(const QString& txidHex, double used, const QString& usedbyHex);
    // The Base58Check address text of the address bytes in `hex`.
    Q_INVOKABLE static QString addressText(const QString& hex);

Q_SIGNALS:
    void generatedKeysChanged();
    void unlockRequestsChanged();

private:
    QTemporaryDir _dir;
    std::unique_ptr<Preferences> _prefs;
    std::unique_ptr<AppDatabase> _db;
    TestKeyring* _keyring = nullptr; // owned by the account service's key protection
    std::unique_ptr<SecurityService> _security;
    std::unique_ptr<Language> _language;
    std::unique_ptr<ThemeSetting> _theme;
    std::unique_ptr<ContactGroups> _groups;
    std::unique_ptr<AccountSteps> _accountSteps;
    std::unique_ptr<WalletProvider> _wallet;
    QByteArray _fixturePkcs8;
    qint64 _clock = 0;
    qint64 _floor = 0;
    bool _creationFails = false;
    int _generatedKeys = 0;
};
