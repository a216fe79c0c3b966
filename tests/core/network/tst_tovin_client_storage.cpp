// The sync client meeting its store's own failures while it stores floors: a damaged page stops
// it for good (it writes nothing more and does not reconnect), and it says so; both on real files.
// (The full disk, on a real tmpfs, is tst_storage_full.)

#include "support/damaged_files.h"
#include "support/sync_test_env.h"

#include <QSignalSpy>
#include <QTest>
#include <QtEndian>
#include <SQLiteCpp/Database.h>

using namespace sync_chain;

class TestTovinClientStorage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void damagedPageMetWhileStoringStopsTheClient()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("ostrel_database.db");
        damaged_files::fillDatabase(path);
        {
            // Records of an earlier life, but no chain: the client follows this server's from floor 1.
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("DELETE FROM Hash");
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        // The stamp index's first leaf: where the floors' records (stamps 10, 20, ...) go. Nothing
        // reads it before the first floor is stored.
        const QList<int> leaves = damaged_files::leafPages(path, damaged_files::rootPageOf(path, "idx_record_stamp"));
        QVERIFY(leaves.size() > 2);
        damaged_files::garblePage(path, leaves.first());

        sync_test::Env env(true, path);
        Chain chain;
        for (int f = 1; f <= 20; ++f)
            chain.addFloor(txRecord({txOut(env.me(), address(2), 1000 + f, qint64(f) * 10)}));
        env.server.setHandler([&chain](FakeServer& s, const FakeServer::Received& r) {
            if (r.cmd != Protocol::cmdQueryNext || r.payload.size() != 36)
                return;
            const int floor = qFromBigEndian<qint32>(r.payload.constData());
            if (floor < chain.top())
                s.send(Protocol::cmdBlockBundle, chain.bundle(floor + 1, qMin(chain.top(), floor + 5)));
        });
        TovinClient& client = env.makeClient();
        QSignalSpy damaged(&client, &TovinClient::storageDamaged);
        client.start();

        QVERIFY2(damaged.wait(5000), qPrintable(QString("floor %1").arg(client.currentFloor())));
        QVERIFY2(damaged.first().first().toString().contains("malformed"),
                 qPrintable(damaged.first().first().toString()));
        QVERIFY(!client.running());
        QCOMPARE(client.status(), ConnectionStatus::disconnected);
        QVERIFY(!client.storageFull());
        // The floor was not stored (its transaction went back), and no second connection comes:
        // the server sees the first one end and nothing after it.
        QCOMPARE(client.currentFloor(), 0);
        QTRY_VERIFY(!env.server.hasClient());
        QCOMPARE(env.server.connectionCount(), 1);
        QCOMPARE(env.server.countOf(Protocol::cmdQueryNext), 1);
    }
};

QTEST_GUILESS_MAIN(TestTovinClientStorage)
#include "tst_tovin_client_storage.moc"
