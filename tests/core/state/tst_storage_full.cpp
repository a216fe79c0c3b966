// A full disk, for real: the database lives on a small tmpfs (mounted by the test, so it runs as
// root and is skipped otherwise) that a ballast file fills while the program catches up. The
// program must say the disk is full (not that the connection is gone), keep its one connection
// instead of dropping and remaking it, and go on by itself once the ballast is removed, with a
// sound file at the end.

#include "support/fake_server.h"
#include "support/fixture_keys.h"
#include "support/sync_chain.h"
#include "support/sync_test_env.h"

#include "core/constants/app_strings.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/platform/plain_key_protection.h"
#include "core/platform/preferences.h"
#include "core/services/sync_engine.h"
#include "core/state/app_context.h"
#include "core/state/storage_guard.h"
#include "core/state/sync_status.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <SQLiteCpp/Database.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace sync_chain;

namespace {

constexpr int chainLength = 300;
constexpr int floorsPerBundle = 4;

// A tmpfs mounted over a folder for the life of the object.
struct SmallDisk
{
    QTemporaryDir dir;
    bool mounted = false;
    explicit SmallDisk(const char* size)
    {
        if (geteuid() != 0 || !dir.isValid())
            return;
        const std::string options = std::string("size=") + size + ",mode=0700";
        mounted = ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
};

// Every floor pays the user two outputs that carry 6 KB each: the catch-up needs room.
Chain makeChain(const QByteArray& me)
{
    Chain chain;
    for (int f = 1; f <= chainLength; ++f) {
        QByteArray payload(6000, '\0');
        for (int i = 0; i < payload.size(); ++i)
            payload[i] = char((f * 31 + i * 7) & 0xff);
        chain.addFloor(txRecord({txOut(me, address(1 + f % 5), 1000 + f, qint64(f) * 10, 0, payload),
                                 txOut(me, address(1 + f % 5), 2000 + f, qint64(f) * 10 + 1, 0, payload)}));
    }
    return chain;
}

void serveChain(FakeServer& server, const Chain& chain)
{
    server.setHandler([&chain](FakeServer& s, const FakeServer::Received& r) {
        if (r.cmd != Protocol::cmdQueryNext || r.payload.size() != 36)
            return;
        const int floor = qFromBigEndian<qint32>(r.payload.constData());
        if (floor < chain.top())
            s.send(Protocol::cmdBlockBundle, chain.bundle(floor + 1, qMin(chain.top(), floor + floorsPerBundle)));
    });
}

// Fills the disk but for `leave` bytes.
bool fillDisk(const QString& path, qint64 leave)
{
    QFile ballast(path);
    if (!ballast.open(QIODevice::WriteOnly))
        return false;
    const QByteArray chunk(64 * 1024, 'b');
    while (ballast.write(chunk) == chunk.size())
        ballast.flush();
    ballast.close();
    // Full now; give back what should stay free.
    return ballast.resize(qMax<qint64>(0, ballast.size() - leave));
}

} // namespace

class TestStorageFull : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fullDiskIsSaidAndWaitedOut()
    {
        SmallDisk disk("24m");
        if (!disk.mounted)
            QSKIP("mounting a tmpfs needs root");
        QTemporaryDir profile;
        const QString path = QDir(disk.dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName));
        Preferences prefs(profile.filePath("preferences.ini"));
        prefs.setString(SecurityService::prefPrivateKey, QString::fromLatin1(fixtures::accountAPkcs8().toHex()));
        prefs.setInt(SecurityService::prefCreatedAt, fixtures::fixtureCreatedAt);
        const Chain chain = makeChain(fixtures::accountA().addressHash);
        FakeServer server;
        QVERIFY(server.listen());
        serveChain(server, chain);

        AppDatabase db(path);
        db.database();
        // Room for a few dozen floors, not for all 300 (about 3.6 MB).
        QVERIFY(fillDisk(disk.dir.filePath("ballast"), 400 * 1024));

        AppContext::Options options;
        options.protection = std::make_unique<PlainKeyProtection>();
        options.client = sync_test::fastConfig(server.endpoint());
        options.client.storageRetryMs = 100;
        options.client.storageRetryMaxMs = 400;
        AppContext context(db, prefs, std::move(options));
        context.init();
        const SyncStatus& status = context.syncStatus();

        // The header says the disk is full, in these words; the connection is up.
        QTRY_VERIFY_WITH_TIMEOUT(status.storageFull(), 20000);
        QCOMPARE(AppStrings::get(QStringLiteral("storage_full"), QStringLiteral("en")),
                 QStringLiteral("The disk is full: Ostrel cannot store new floors"));
        QCOMPARE(status.statusName(), QStringLiteral("connected"));
        const qint64 stuckAt = status.currentFloor();
        QVERIFY(stuckAt > 0 && stuckAt < chain.top());
        // Storing is tried again a few times (the client asks for the same floors again) on the one
        // connection it has: no dropping and remaking.
        const int asked = server.countOf(Protocol::cmdQueryNext);
        QTRY_VERIFY_WITH_TIMEOUT(server.countOf(Protocol::cmdQueryNext) >= asked + 3, 20000);
        QCOMPARE(server.connectionCount(), 1);
        QVERIFY(server.hasClient());
        QVERIFY(status.storageFull());
        QCOMPARE(status.currentFloor(), stuckAt);
        // A full disk is no damage: nothing asks the user to replace the file.
        QVERIFY(!context.storageGuard().blocking());

        // Room again: it goes on by itself, on the same connection, to the end of the chain.
        QVERIFY(QFile::remove(disk.dir.filePath("ballast")));
        QTRY_COMPARE_WITH_TIMEOUT(status.currentFloor(), qint64(chain.top()), 30000);
        QVERIFY(!status.storageFull());
        QCOMPARE(server.connectionCount(), 1);

        context.syncEngine().dispose();
        SQLite::Database check(path.toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(QString::fromStdString(check.execAndGet("PRAGMA integrity_check").getString()), QStringLiteral("ok"));
        QCOMPARE(check.execAndGet("SELECT count(*) FROM Hash").getInt(), chain.top());
        QCOMPARE(check.execAndGet("SELECT count(*) FROM Record").getInt(), 2 * chain.top());
    }
};

QTEST_GUILESS_MAIN(TestStorageFull)
#include "tst_storage_full.moc"
