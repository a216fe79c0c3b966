// Key protection: telling stored forms apart, the keyring seal and its layout, and the keyring
// store giving up in bounded time on a session bus that accepts connections but never answers
// (no real keyring is touched: the bus address points at this test's own silent socket).

#include "core/platform/keychain_key_protection.h"
#include "core/platform/qt_keychain_secret_store.h"
#include "support/fixtures.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

namespace {

class MapStore : public SecretStore
{
public:
    std::map<QString, QByteArray> entries;
    bool write(const QString& name, const QByteArray& secret) override
    {
        entries[name] = secret;
        return true;
    }
    std::optional<QByteArray> read(const QString& name) override
    {
        auto it = entries.find(name);
        return it == entries.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }
    bool remove(const QString& name) override
    {
        entries.erase(name);
        return true;
    }
};

} // namespace

class TstKeyProtection : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QLocalServer _silentBus;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        const QString socket = _dir.filePath(QStringLiteral("bus"));
        QVERIFY(_silentBus.listen(socket));
        // Every keyring call in this process goes to a bus that never says a word.
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + QFile::encodeName(socket));
    }

    void cleanupTestCase()
    {
        // Closing the socket lets the stuck keyring thread give up before the process ends.
        _silentBus.close();
    }

    void classify_data()
    {
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<int>("kind");
        QTest::newRow("PKCS#8") << fixtures::read(QStringLiteral("crypto_account_a.pkcs8.der"))
                                << int(KeyProtection::StoredKind::Plain);
        QTest::newRow("sealed") << (QByteArray("OSTRELK1") + QByteArray(40, '\1'))
                                << int(KeyProtection::StoredKind::KeychainSealed);
        QTest::newRow("DPAPI") << (KeyProtection::dpapiHeader() + QByteArray(40, '\1'))
                               << int(KeyProtection::StoredKind::Dpapi);
        QTest::newRow("empty") << QByteArray() << int(KeyProtection::StoredKind::Unknown);
        QTest::newRow("text") << QByteArray("hello") << int(KeyProtection::StoredKind::Unknown);
        QTest::newRow("short DER") << QByteArray::fromHex("30810a") << int(KeyProtection::StoredKind::Unknown);
        QTest::newRow("magic cut short") << QByteArray("OSTRELK") << int(KeyProtection::StoredKind::Unknown);
    }
    void classify()
    {
        QFETCH(QByteArray, blob);
        QFETCH(int, kind);
        QCOMPARE(int(KeyProtection::classify(blob)), kind);
    }

    void sealLayoutAndRoundTrip()
    {
        auto* store = new MapStore;
        KeychainKeyProtection protection{std::unique_ptr<SecretStore>(store)};
        const QByteArray secret = fixtures::read(QStringLiteral("crypto_account_a.pkcs8.der"));
        const auto blob = protection.protect(secret);
        QVERIFY(blob);
        QCOMPARE(blob->size(), 8 + 8 + 12 + secret.size() + 16);
        QVERIFY(blob->startsWith("OSTRELK1"));
        QVERIFY(!blob->contains(secret.mid(100, 32)));
        QCOMPARE(store->entries.size(), size_t(1));
        const QString name = *KeychainKeyProtection::entryNameOf(*blob);
        QCOMPARE(name, QStringLiteral("wrapping-key-") + QString::fromLatin1(blob->mid(8, 8).toHex()));
        QCOMPARE(store->entries.at(name).size(), 32);
        QCOMPARE(protection.unprotect(*blob), std::optional<QByteArray>(secret));

        // Each protect has its own wrapping key, so replacing a stored value never spoils the old one.
        const auto second = protection.protect(secret);
        QVERIFY(second && *second != *blob);
        QCOMPARE(store->entries.size(), size_t(2));
        QCOMPARE(protection.unprotect(*blob), std::optional<QByteArray>(secret));
        protection.discard(*blob);
        QCOMPARE(store->entries.size(), size_t(1));
        QVERIFY(!protection.unprotect(*blob));
        QCOMPARE(protection.unprotect(*second), std::optional<QByteArray>(secret));

        QVERIFY(!protection.unprotect(second->left(second->size() - 1)));
        QVERIFY(!protection.unprotect(second->left(30)));
        QVERIFY(!protection.unprotect(QByteArray("OSTRELK1")));
    }

    void silentKeyringGivesUpInTime()
    {
        QtKeychainSecretStore store(400);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!store.write(QStringLiteral("probe"), QByteArray("x")));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        // While that call hangs, later ones fail at once.
        clock.restart();
        QVERIFY(!store.read(QStringLiteral("probe")));
        QVERIFY(!store.remove(QStringLiteral("probe")));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

        // And the account key is then simply not protected.
        KeychainKeyProtection protection;
        QVERIFY(!protection.protect(QByteArray("secret")));
    }

    // A sealed key whose keyring never answers is "no answer" (it may open later), told within
    // the time-out, never "cannot be opened here".
    void silentKeyringIsNoAnswer()
    {
        KeychainKeyProtection protection{std::make_unique<QtKeychainSecretStore>(400)};
        const QByteArray blob = QByteArray("OSTRELK1") + QByteArray(8 + 12 + 40 + 16, '\x33');
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!protection.unprotect(blob));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(protection.lastOpenFailure(), KeyProtection::OpenFailure::NoAnswer);
        QVERIFY(!protection.readyToProtect());
    }
};

QTEST_GUILESS_MAIN(TstKeyProtection)
#include "tst_key_protection.moc"
