// Crash consistency: a client process catching up on a long chain is killed with SIGKILL at
// random moments and restarted, again and again; every floor it has stored must be whole (its
// records and spends with it), and the final ledger must equal that of one clean sync.
//
// The same executable is the child: started with --sync-child it runs a bare client until killed.

#include "support/sync_test_env.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QtEndian>
#include <QTest>
#include <cstring>

using namespace sync_chain;

namespace {

constexpr int chainLength = 8000;
constexpr int floorsPerBundle = 25;
constexpr int kills = 24;

int runChild(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    QCoreApplication app(argc, argv);
    AppDatabase db(QString::fromLocal8Bit(argv[2]));
    db.database();
    Preferences prefs(QString::fromLocal8Bit(argv[3]));
    SecurityService security(prefs, std::make_unique<PlainKeyProtection>());
    if (!security.init())
        return 3;
    TovinClient::Config config = sync_test::fastConfig(QString::fromLocal8Bit(argv[4]));
    config.reconnectPauseMs = 20;
    config.publishIntervalMs = TovinClient::Config().publishIntervalMs;
    // "0": commit and give the event loop a turn after every floor, so kills land between any two.
    if (argc >= 6)
        config.bundleSliceMs = QByteArray(argv[5]).toInt();
    TovinClient client(db, security, config);
    client.start();
    return app.exec();
}

// Floor f pays the user two outputs and spends the first output of floor f - 2.
Chain makeChain(const QByteArray& me)
{
    Chain chain;
    QList<QByteArray> records;
    for (int f = 1; f <= chainLength; ++f) {
        QList<QByteArray> parts;
        if (f > 2)
            parts << txIn(outputId(records[f - 3], 0));
        parts << txOut(me, address(1 + f % 5), 1000 + f, qint64(f) * 10)
              << txOut(me, address(1 + f % 5), 2000 + f, qint64(f) * 10 + 1);
        records << txRecord(parts);
        chain.addFloor(records.last());
    }
    return chain;
}

// Answers each query with the next floors of the chain.
void serveChain(FakeServer& server, const Chain& chain)
{
    server.setHandler([&chain](FakeServer& s, const FakeServer::Received& r) {
        if (r.cmd != Protocol::cmdQueryNext || r.payload.size() != 36)
            return;
        const int floor = qFromBigEndian<qint32>(r.payload.constData());
        if (r.payload.mid(4) != chain.hashOf(floor)) {
            s.send(Protocol::cmdDropTopFloor, {});
            return;
        }
        if (floor < chain.top())
            s.send(Protocol::cmdBlockBundle, chain.bundle(floor + 1, qMin(chain.top(), floor + floorsPerBundle)));
    });
}

QStringList dump(AppDatabase& db, const char* sql)
{
    QStringList rows;
    SQLite::Statement q(db.database(), sql);
    while (q.executeStep()) {
        QStringList cols;
        for (int i = 0; i < q.getColumnCount(); ++i) {
            const auto c = q.getColumn(i);
            cols << (c.isNull() ? QStringLiteral("NULL")
                                : QString::fromLatin1(
                                    QByteArray(static_cast<const char*>(c.getBlob()), c.getBytes()).toHex()));
        }
        rows << cols.join(QLatin1Char('|'));
    }
    return rows;
}

qint64 scalar(AppDatabase& db, const char* sql)
{
    SQLite::Statement q(db.database(), sql);
    return q.executeStep() ? q.getColumn(0).getInt64() : -1;
}

} // namespace

class TestTovinClientCrash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedCatchUpEndsWithTheCleanLedger();
};

void TestTovinClientCrash::killedCatchUpEndsWithTheCleanLedger()
{
    sync_test::Env env; // the killed client's files (its own client is not used)
    const Chain chain = makeChain(env.me());
    serveChain(env.server, chain);
    const QString dbPath = env.dir.filePath("killed.db");
    {
        AppDatabase created(dbPath);
        created.database();
    }
    const QStringList childArgs{"--sync-child", dbPath, env.dir.filePath("preferences.ini"), env.server.endpoint()};

    int killedMidway = 0;
    qint64 lastFloor = 0;
    for (int i = 0; i < kills; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    childArgs + QStringList{i % 2 ? QStringLiteral("50") : QStringLiteral("0")});
        QVERIFY(child.waitForStarted());
        const int connections = env.server.connectionCount();
        QVERIFY(env.server.waitForConnections(connections + 1, 10000));
        // A pause by design: the child is killed at a random moment of its catch-up.
        QTest::qWait(int(QRandomGenerator::global()->bounded(5, 80)));
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished(5000));
        env.server.dropClient();

        // Whatever was stored is whole: every stored floor has its two outputs, and every spend
        // of a stored floor is recorded.
        AppDatabase check(dbPath);
        const qint64 top = scalar(check, "SELECT coalesce(max(floor), 0) FROM Hash");
        QCOMPARE(scalar(check, "SELECT count(*) FROM Hash"), top);
        QCOMPARE(scalar(check, "SELECT count(*) FROM Record"), 2 * top);
        QCOMPARE(scalar(check, "SELECT count(*) FROM Record WHERE used > 0"), qMax<qint64>(0, top - 2));
        QVERIFY2(top >= lastFloor, "the stored chain went backwards");
        qInfo("kill %d: %lld floors stored", i + 1, top);
        if (top > lastFloor && top < chainLength)
            ++killedMidway;
        lastFloor = top;
    }
    QVERIFY2(killedMidway >= kills / 2, QByteArray::number(killedMidway));

    // Finish the sync with one last, unkilled run.
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), childArgs);
        QVERIFY(child.waitForStarted());
        const QByteArray done = be32(chainLength) + chain.hashOf(chainLength);
        auto finished = [&] {
            for (const auto& r : env.server.receivedWith(Protocol::cmdQueryNext))
                if (r.payload == done)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(finished(), 60000);
        child.kill();
        QVERIFY(child.waitForFinished(5000));
        env.server.dropClient();
    }

    // One clean sync of the same chain, in this process.
    auto& clean = env.makeClient();
    clean.start();
    QTRY_VERIFY_WITH_TIMEOUT(clean.currentFloor() == chainLength, 60000);
    clean.stop();

    AppDatabase killed(dbPath);
    const char* hashes = "SELECT floor, hash, time FROM Hash ORDER BY floor";
    const char* records = "SELECT txid, floor, used, usedby, sender, stamp, value, direction, test "
                          "FROM Record ORDER BY txid";
    const char* contacts = "SELECT address, lasttime FROM Contact ORDER BY address";
    QCOMPARE(dump(killed, hashes).size(), chainLength);
    QCOMPARE(dump(killed, hashes), dump(*env.db, hashes));
    QCOMPARE(dump(killed, records).size(), 2 * chainLength);
    QCOMPARE(dump(killed, records), dump(*env.db, records));
    QCOMPARE(dump(killed, contacts), dump(*env.db, contacts));
}

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--sync-child") == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestTovinClientCrash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tovin_client_crash.moc"
