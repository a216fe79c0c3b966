// What the program does with a database file it cannot trust, over real files with real damage:
// it writes nothing into it, the user is told (the guard's state and texts, as the dialog shows
// them) with the file's path, quitting leaves every byte as it was, and starting again keeps a
// byte-equal copy beside it, carries the contacts that still read into a new file and follows
// the chain again from the server.

#include "support/damaged_files.h"
#include "support/fake_server.h"
#include "support/fixture_keys.h"
#include "support/sync_test_env.h"

#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/storage_recovery.h"
#include "core/platform/plain_key_protection.h"
#include "core/platform/preferences.h"
#include "core/state/app_context.h"
#include "core/state/language.h"
#include "core/state/storage_guard.h"
#include "core/state/sync_status.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using damaged_files::Damage;
using damaged_files::fileBytes;

Q_DECLARE_METATYPE(Damage)

namespace {

std::unique_ptr<AppContext> contextOver(AppDatabase& db, Preferences& prefs, const FakeServer& server)
{
    AppContext::Options options;
    options.protection = std::make_unique<PlainKeyProtection>();
    options.client = sync_test::fastConfig(server.endpoint());
    return std::make_unique<AppContext>(db, prefs, std::move(options));
}

void giveAccount(Preferences& prefs)
{
    prefs.setString(SecurityService::prefPrivateKey, QString::fromLatin1(fixtures::accountAPkcs8().toHex()));
    prefs.setInt(SecurityService::prefCreatedAt, fixtures::fixtureCreatedAt);
}

QList<ContactModel> contactsIn(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db,
                        "SELECT address, stamp, tag, publickey, lastseen, lasttime, groupid, importance, "
                        "icon, notify_text FROM Contact ORDER BY address");
    QList<ContactModel> rows;
    while (q.executeStep()) {
        ContactModel c;
        c.address = QByteArray(static_cast<const char*>(q.getColumn(0).getBlob()), q.getColumn(0).getBytes());
        c.stamp = q.getColumn(1).getInt64();
        c.tag = QString::fromUtf8(q.getColumn(2).getText());
        if (!q.getColumn(3).isNull())
            c.publickey = QByteArray(static_cast<const char*>(q.getColumn(3).getBlob()), q.getColumn(3).getBytes());
        c.lastseen = q.getColumn(4).getInt64();
        c.lasttime = q.getColumn(5).getInt64();
        c.groupid = q.getColumn(6).getInt64();
        c.importance = q.getColumn(7).getInt64();
        c.icon = q.getColumn(8).getInt64();
        if (!q.getColumn(9).isNull())
            c.notifyText = QString::fromUtf8(q.getColumn(9).getText());
        rows.append(c);
    }
    return rows;
}

} // namespace

class TestStorageGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void damagedFile_data()
    {
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("canRebuild");
        // Whether every contact still reads from the damaged file (and so must come across).
        QTest::addColumn<bool>("contactsRead");
        QTest::newRow("512 random bytes mid-file") << Damage::randomBytesMidFile << "damaged" << true << true;
        QTest::newRow("garbled Record leaf pages") << Damage::recordLeafPages << "damaged" << true << true;
        QTest::newRow("garbled Contact root page") << Damage::contactRootPage << "damaged" << true << false;
        QTest::newRow("user_version 41 to 7") << Damage::versionDown << "olderSchema" << true << true;
        QTest::newRow("user_version 41 to 42") << Damage::versionUp << "newerSchema" << false << true;
        QTest::newRow("WAL of another database") << Damage::foreignWal << "damaged" << true << true;
        QTest::newRow("not a database at all") << Damage::notADatabase << "damaged" << true << false;
    }

    void damagedFile()
    {
        QFETCH(Damage, damage);
        QFETCH(QString, fault);
        QFETCH(bool, canRebuild);
        QFETCH(bool, contactsRead);

        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(AppDatabase::fileName));
        damaged_files::fillDatabase(path);
        damaged_files::damage(path, damage);
        const QByteArray damagedFile = fileBytes(path);
        const QByteArray damagedWal = fileBytes(path + "-wal");
        Preferences prefs(dir.filePath("preferences.ini"));
        giveAccount(prefs);
        FakeServer server;
        QVERIFY(server.listen());

        // First start: the user is asked, and quits.
        {
            AppDatabase db(path);
            auto context = contextOver(db, prefs, server);
            context->init();
            StorageGuard& guard = context->storageGuard();
            QTRY_VERIFY_WITH_TIMEOUT(guard.blocking(), 10000);
            QCOMPARE(guard.fault(), fault);
            QCOMPARE(guard.canRebuild(), canRebuild);
            QVERIFY2(guard.message().contains(QDir::toNativeSeparators(path)), qPrintable(guard.message()));
            QVERIFY(!guard.title().isEmpty());
            // Nothing reached the network: the engine never started on this file.
            QVERIFY(!context->syncStatus().running());
            QCOMPARE(server.connectionCount(), 0);
            QSignalSpy quit(&guard, &StorageGuard::quitRequested);
            guard.quit();
            QCOMPARE(quit.count(), 1);
            // The Chinese text names the file too.
            context->language().setLocale(QStringLiteral("zh"));
            QVERIFY(guard.message().contains(QDir::toNativeSeparators(path)));
            context->language().setLocale(QStringLiteral("en"));
        }
        // ...and the program's going left every byte as it was, the WAL included.
        QCOMPARE(fileBytes(path), damagedFile);
        QCOMPARE(fileBytes(path + "-wal"), damagedWal);

        // Second start: the user starts again (where that is offered).
        AppDatabase db(path);
        auto context = contextOver(db, prefs, server);
        context->init();
        StorageGuard& guard = context->storageGuard();
        QTRY_VERIFY_WITH_TIMEOUT(guard.blocking(), 10000);
        QSignalSpy rebuilt(&guard, &StorageGuard::rebuilt);
        guard.rebuild();
        if (!canRebuild) {
            // A newer program's file: refused as it is.
            QVERIFY(!guard.busy());
            QCOMPARE(rebuilt.count(), 0);
            context.reset();
            QCOMPARE(fileBytes(path), damagedFile);
            QCOMPARE(QDir(dir.path()).entryList({"*.db.*"}, QDir::Files), QStringList());
            return;
        }
        QVERIFY(rebuilt.wait(10000) || rebuilt.count() == 1);
        QVERIFY(!guard.blocking());
        QVERIFY(guard.failure().isEmpty());

        // The copy beside it is the damaged file, byte for byte (its WAL too).
        const QString copy = QDir::fromNativeSeparators(guard.copyPath());
        QCOMPARE(QFileInfo(copy).absolutePath(), QFileInfo(path).absolutePath());
        QCOMPARE(fileBytes(copy), damagedFile);
        QCOMPARE(fileBytes(copy + "-wal"), damagedWal);

        // The ledger comes back from the network: the engine runs and asks from floor 0.
        QVERIFY(server.waitForPackets(Protocol::cmdQueryNext, 1, 10000));
        QCOMPARE(server.receivedWith(Protocol::cmdQueryNext).first().payload.left(4), QByteArray(4, '\0'));

        // The own row is written again once the engine has checked the new file.
        const QByteArray me = fixtures::accountA().addressHash;
        QTRY_VERIFY_WITH_TIMEOUT(db.contactDao().getContact(me).has_value(), 10000);

        // The new file is sound, of this program's schema, and holds the contacts that read.
        const int kept = guard.contactsKept();
        context.reset();
        {
            AppDatabase fresh(path);
            QCOMPARE(fresh.quickCheck(), QString());
            QCOMPARE(fresh.problem(), StorageFault::none);
            QCOMPARE(fresh.database().execAndGet("PRAGMA user_version").getInt(), 41);
        }
        QList<ContactModel> after = contactsIn(path);
        QVERIFY(std::any_of(after.begin(), after.end(), [&](const ContactModel& c) { return c.address == me; }));
        after.erase(std::remove_if(after.begin(), after.end(), [&](const ContactModel& c) { return c.address == me; }),
                    after.end());
        if (contactsRead) {
            QCOMPARE(after, damaged_files::sampleContacts());
            QCOMPARE(kept, int(damaged_files::sampleContacts().size()));
        } else {
            QVERIFY(after.size() <= damaged_files::sampleContacts().size());
        }
    }
};

QTEST_GUILESS_MAIN(TestStorageGuard)
#include "tst_storage_guard.moc"
