// The account key against a real keyring: gnome-keyring's Secret Service on a private session bus,
// with its own home and runtime folders in a temporary folder (the user's keyring is never
// reached). A first start with no keyring, or with one not created yet, stores the key plain and
// a later start seals it; a locked keyring is waited for (never "no account", no other account
// may replace it) and the key opens once the keyring is unlocked, in the same run.

#include "core/crypto/security_service.h"
#include "core/platform/keychain_key_protection.h"
#include "core/platform/plain_key_protection.h"
#include "core/platform/preferences.h"
#include "core/platform/qt_keychain_secret_store.h"
#include "support/fixture_keys.h"
#include "support/private_bus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
// gnome-keyring's own interface for setting up collections with a known password, no prompt.
const QString kMasterInterface = QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface");
const QByteArray kKeyringPassword("keyring test password");
const QString kSealedPrefix = QString::fromLatin1(QByteArray("OSTRELK1").toHex());

} // namespace

class TstKeyringGnome : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    PrivateBus _bus;
    QProcess _keyring;
    QString _collection;
    AccountModel _b;

    QDBusConnection testBus() { return QDBusConnection(QStringLiteral("keyring-test")); }

    QString folder(const QString& name) const { return _dir.filePath(name); }

    bool startKeyring(QString* why)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), folder(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder(QStringLiteral("config")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _bus.address());
        _keyring.setProcessEnvironment(env);
        _keyring.setProcessChannelMode(QProcess::ForwardedChannels);
        // Its own session: the daemon's signals on the way out reach neither this test nor ctest.
        _keyring.setChildProcessModifier([] { ::setsid(); });
        _keyring.start(
            QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")),
            {QStringLiteral("--start"), QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
        if (!_keyring.waitForStarted(5000)) {
            *why = _keyring.errorString();
            return false;
        }
        QDeadlineTimer deadline(10000);
        while (!testBus().interface()->isServiceRegistered(kService)) {
            if (deadline.hasExpired() || _keyring.state() != QProcess::Running) {
                *why = QStringLiteral("gnome-keyring-daemon did not take its name on the bus");
                return false;
            }
            QTest::qWait(50);
        }
        return true;
    }

    QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& args)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
        message.setArguments(args);
        return testBus().call(message, QDBus::Block, 10000);
    }

    // The Secret Service's secret structure (session, parameters, value, content type) for `password`.
    QVariant masterSecret()
    {
        const QDBusMessage session = call(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
                                          {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        const QDBusObjectPath sessionPath = session.arguments().value(1).value<QDBusObjectPath>();
        QDBusArgument secret;
        secret.beginStructure();
        secret << sessionPath << QByteArray() << kKeyringPassword << QStringLiteral("text/plain");
        secret.endStructure();
        return QVariant::fromValue(secret);
    }

    // The keyring the first unlock prompt would have made: a collection, made the default.
    bool createDefaultCollection()
    {
        QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("login")}};
        const QDBusMessage created = call(kServicePath, kMasterInterface, QStringLiteral("CreateWithMasterPassword"),
                                          {properties, masterSecret()});
        if (created.type() != QDBusMessage::ReplyMessage) {
            qWarning() << created.errorName() << created.errorMessage();
            return false;
        }
        _collection = created.arguments().value(0).value<QDBusObjectPath>().path();
        const QDBusMessage alias = call(kServicePath, kServiceInterface, QStringLiteral("SetAlias"),
                                        {QStringLiteral("default"), QVariant::fromValue(QDBusObjectPath(_collection))});
        return alias.type() == QDBusMessage::ReplyMessage;
    }

    bool collectionLocked()
    {
        const QDBusMessage reply =
            call(_collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
        return reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
    }

    std::unique_ptr<SecurityService> service(Preferences& prefs)
    {
        auto s = std::make_unique<SecurityService>(
            prefs, std::make_unique<KeychainKeyProtection>(std::make_unique<QtKeychainSecretStore>(3000)));
        const RsaKeyPair b{_b.publicKey, _b.privateKey};
        s->setKeyGenerator([b] { return b; });
        return s;
    }

    static QString storedKey(Preferences& prefs) { return prefs.getString(SecurityService::prefPrivateKey); }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            QSKIP("gnome-keyring-daemon is not installed (Debian package gnome-keyring)");
        QVERIFY(_dir.isValid());
        for (const char* name : {"home", "run", "data", "config"})
            QVERIFY(QDir(_dir.path()).mkpath(QString::fromLatin1(name)));
        QFile::setPermissions(folder(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QString why;
        QVERIFY2(_bus.start(&why), qPrintable(why));
        _bus.connect(QStringLiteral("keyring-test"));
        QVERIFY(testBus().isConnected());
        // The program's keyring calls in this process go to the private bus only.
        qputenv("DBUS_SESSION_BUS_ADDRESS", _bus.address().toUtf8());
        _b = fixtures::accountB();
    }

    void cleanupTestCase()
    {
        if (_keyring.state() != QProcess::NotRunning) {
            _keyring.terminate();
            if (!_keyring.waitForFinished(5000)) {
                _keyring.kill();
                _keyring.waitForFinished(5000);
            }
        }
    }

    // The first start finds no keyring at all, the next one a keyring not created yet: the key
    // is stored plain each time. Once the keyring exists, the next start seals both, and the one
    // after opens them from the keyring.
    void keyWrittenWithoutKeyringIsSealedLater()
    {
        Preferences noService(folder(QStringLiteral("no-service.ini")));
        {
            auto s = service(noService);
            QVERIFY(!s->init());
            QCOMPARE(s->createNewAccountSync().address, _b.address);
            QVERIFY(!s->keyProtected());
        }
        QCOMPARE(storedKey(noService), QString::fromLatin1(_b.privateKeyPkcs8.toHex()));

        QString why;
        QVERIFY2(startKeyring(&why), qPrintable(why));
        Preferences noCollection(folder(QStringLiteral("no-collection.ini")));
        {
            auto s = service(noCollection);
            QVERIFY(!s->init());
            s->createNewAccountSync();
            QVERIFY(!s->keyProtected());
        }
        QCOMPARE(storedKey(noCollection), QString::fromLatin1(_b.privateKeyPkcs8.toHex()));
        {
            // No keyring to seal it in yet: still plain, and still the account.
            auto s = service(noService);
            QVERIFY(s->init());
            QVERIFY(!s->keyProtected());
            QCOMPARE(storedKey(noService), QString::fromLatin1(_b.privateKeyPkcs8.toHex()));
        }

        QVERIFY(createDefaultCollection());
        for (Preferences* prefs : {&noService, &noCollection}) {
            {
                auto s = service(*prefs);
                const auto loaded = s->init();
                QVERIFY(loaded);
                QCOMPARE(loaded->address, _b.address);
                QVERIFY(s->keyProtected());
            }
            QVERIFY2(storedKey(*prefs).startsWith(kSealedPrefix), qPrintable(storedKey(*prefs).left(20)));
            QVERIFY(!storedKey(*prefs).contains(QString::fromLatin1(_b.privateKeyPkcs8.toHex().mid(200, 64))));
            auto next = service(*prefs);
            const auto reopened = next->init();
            QVERIFY(reopened);
            QCOMPARE(reopened->privateKeyPkcs8, _b.privateKeyPkcs8);
            QVERIFY(next->keyProtected());
        }
    }

    // Locked: the account waits (not "no account"), nothing replaces it, and unlocking the
    // keyring opens it without a new start.
    void lockedKeyringOpensOnceUnlocked()
    {
        if (_collection.isEmpty())
            QSKIP("needs the keyring made by the test before");
        Preferences prefs(folder(QStringLiteral("locked.ini")));
        {
            auto s = service(prefs);
            s->createNewAccountSync();
            QVERIFY(s->keyProtected());
        }
        const QString sealed = storedKey(prefs);
        QVERIFY(sealed.startsWith(kSealedPrefix));

        const QDBusMessage locked = call(kServicePath, kServiceInterface, QStringLiteral("Lock"),
                                         {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(_collection)})});
        QCOMPARE(locked.type(), QDBusMessage::ReplyMessage);
        QVERIFY(collectionLocked());

        auto s = service(prefs);
        QSignalSpy opened(s.get(), &SecurityService::storedAccountOpened);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!s->init());
        // Told apart at once, not after a keyring call's time-out.
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!s->hasAccount());
        QVERIFY(s->storedKeyUnreadable());
        QVERIFY(s->waitingForKeyring());
        QVERIFY(s->keyringLocked());

        // This test's bus has no prompter: the unlock prompt ends without unlocking.
        QTRY_VERIFY_WITH_TIMEOUT(!s->unlockPending(), 10000);
        QVERIFY(s->keyringLocked());

        QVERIFY_THROWS_EXCEPTION(std::runtime_error, s->createNewAccountSync(true));
        QSignalSpy failed(s.get(), &SecurityService::accountCreationFailed);
        QVERIFY(!s->createNewAccount(true));
        QCOMPARE(failed.count(), 1);
        Preferences other(folder(QStringLiteral("other.ini")));
        other.setString(SecurityService::prefPrivateKey, QString::fromLatin1(fixtures::accountAPkcs8().toHex()));
        SecurityService source(other, std::make_unique<PlainKeyProtection>());
        QVERIFY(source.init());
        const QString backup = *source.exportBackupString(QStringLiteral("locked-case pass"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, s->restoreFromBackup(backup, QStringLiteral("locked-case pass")));
        QCOMPARE(storedKey(prefs), sealed);
        QVERIFY(opened.isEmpty());

        // Unlocked by someone else (the keyring's own tool): the account opens in this run.
        const QDBusMessage unlocked = call(kServicePath, kMasterInterface, QStringLiteral("UnlockWithMasterPassword"),
                                           {QVariant::fromValue(QDBusObjectPath(_collection)), masterSecret()});
        QVERIFY2(unlocked.type() == QDBusMessage::ReplyMessage, qPrintable(unlocked.errorMessage()));
        QVERIFY(!collectionLocked());
        if (opened.isEmpty())
            QVERIFY(opened.wait(10000));
        QCOMPARE(opened.count(), 1);
        QVERIFY(s->hasAccount());
        QCOMPARE(s->currentAccount()->address, _b.address);
        QVERIFY(!s->waitingForKeyring());
        QVERIFY(!s->storedKeyUnreadable());
        QVERIFY(s->keyProtected());
        QCOMPARE(storedKey(prefs), sealed);

        // Locked again, then Retry after the unlock: the same, through the retry action.
        call(kServicePath, kServiceInterface, QStringLiteral("Lock"),
             {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(_collection)})});
        auto again = service(prefs);
        QVERIFY(!again->init());
        QVERIFY(again->keyringLocked());
        QTRY_VERIFY_WITH_TIMEOUT(!again->unlockPending(), 10000);
        QVERIFY(call(kServicePath, kMasterInterface, QStringLiteral("UnlockWithMasterPassword"),
                     {QVariant::fromValue(QDBusObjectPath(_collection)), masterSecret()})
                    .type()
                == QDBusMessage::ReplyMessage);
        again->retryKeyring();
        QTRY_VERIFY_WITH_TIMEOUT(again->hasAccount(), 10000);
        QCOMPARE(again->currentAccount()->address, _b.address);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    {
        TstKeyringGnome test;
        failures = QTest::qExec(&test, argc, argv);
        // The keyring library's session connection (GLib's shared one) raises SIGTERM when its bus
        // goes away, which the private bus does next; the results are in by now.
        std::signal(SIGTERM, SIG_IGN);
    }
    return failures;
}
#include "tst_keyring_gnome.moc"
