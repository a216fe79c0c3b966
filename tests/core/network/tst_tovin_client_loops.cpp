// The sync client's connection and loops over real loopback TCP against a scripted server.

#include "support/sync_test_env.h"

#include "core/crypto/crc.h"
#include "core/network/packet_protocol.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <stdexcept>

using namespace sync_chain;
using sync_test::Env;

namespace {

// A stamp above 0 says the endpoint worked then.
void addHost(Env& env, const QString& text, qint64 failures, qint64 stamp = 1)
{
    HostItem h;
    h.HostAndPort = text;
    h.FailureCount = failures;
    h.stamp = stamp;
    env.db->hostDao().insert(h);
}

qint64 failuresOf(Env& env, const QString& text)
{
    SQLite::Statement q(env.db->database(), "SELECT FailureCount FROM Host WHERE HostAndPort = ?");
    q.bind(1, text.toStdString());
    return q.executeStep() ? q.getColumn(0).getInt64() : -1;
}

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

QList<ConnectionStatus> statuses(const QSignalSpy& spy)
{
    QList<ConnectionStatus> out;
    for (const auto& args : spy)
        out.append(args.at(0).value<ConnectionStatus>());
    return out;
}

// Endpoint texts where nothing listens: a few ports reserved on 127.0.0.1 and closed again,
// spread over addresses of the loopback network, each text different.
class DeadEndpoints
{
public:
    DeadEndpoints() : _ports{closedPort(), closedPort(), closedPort(), closedPort()} {}
    QByteArray next()
    {
        const int i = _next++;
        return QStringLiteral("127.1.%1.%2:%3")
            .arg(i / 250 % 250)
            .arg(i % 250 + 1)
            .arg(_ports[i % _ports.size()])
            .toUtf8();
    }

private:
    QList<quint16> _ports;
    int _next = 0;
};

// Queues an upload whose packet carries `body`; gives the packet.
QByteArray queueUpload(Env& env, qint64 stamp, const QByteArray& body)
{
    DartItem item;
    item.stamp = stamp;
    item.content = PacketProtocol::makeHeader(Protocol::cmdTransaction, body) + body;
    if (env.db->dartDao().insert(item) <= 0)
        throw std::runtime_error("the outbox refused a test upload");
    return item.content;
}

int copiesOf(Env& env, const QByteArray& body)
{
    int n = 0;
    for (const auto& r : env.server.receivedWith(Protocol::cmdTransaction))
        n += r.payload == body;
    return n;
}

// Upload periods long enough that a loaded machine keeps their order, short enough for a test.
TovinClient::Config uploadConfig(Env& env)
{
    auto c = sync_test::fastConfig(env.server.endpoint());
    c.transmitPeriodMs = 40;
    c.answerPeriodMs = 40;
    c.lateAnswerMs = 300;
    return c;
}

} // namespace

class TestTovinClientLoops : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void seedConnectionAnnouncesThenQueries();
    void startEmitsFloorThenData();
    void noAccountSendsNoGreeting();
    void pickOneHost_data();
    void pickOneHost();
    void parseHost_data();
    void parseHost();
    void seedStaysWithinReach();
    void onionEndpointsWaitForAProxy_data();
    void onionEndpointsWaitForAProxy();
    void unsplittableEndpointIsNeverDialled();
    void failedConnectEmitsConnectingThenDisconnected();
    void serverCloseReconnectsAfterPause();
    void floodOfEndpointsCannotKeepTheClientAway_data();
    void floodOfEndpointsCannotKeepTheClientAway();
    void overfullTableIsCutAndTheSeedDialledFirst();
    void startTwiceAndStopStartKeepOneLoop();
    void stopWhileConnecting_data();
    void stopWhileConnecting();
    void outboxItemResentUntilAnswered();
    void lateAnswersNeverDeleteTheNextUpload();
    void serverLeavesCopiesUnanswered_data();
    void serverLeavesCopiesUnanswered();
    void writeBufferHoldsAtMostOneCopy_data();
    void writeBufferHoldsAtMostOneCopy();
    void stuckUploadNeverFreezesOtherReservations();
    void keyRequestOnFifteenthCycle();
    void overCapHeaderEndsConnection();
    void longBundleYieldsButFinishesFirst();
    void publicationsAreRateLimitedOnTheConnection();
    void catchingUpWhileBundlesOfFloorsFollow();
    void disposeEndsEverything();
};

void TestTovinClientLoops::seedConnectionAnnouncesThenQueries()
{
    Env env;
    auto& client = env.makeClient();
    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 1));
    QTRY_COMPARE(client.status(), ConnectionStatus::connected);
    const auto& got = env.server.received();
    QVERIFY(got.size() >= 2);
    QCOMPARE(got[0].cmd, quint8(Protocol::cmdHello));
    QCOMPARE(got[0].payload, env.me());
    QCOMPARE(got[1].cmd, quint8(Protocol::cmdQueryNext));
    QCOMPARE(got[1].payload, zeros(36));
    // The seed endpoint is used without being recorded.
    QCOMPARE(env.count("SELECT count(*) FROM Host"), 0);
    QCOMPARE(connectionStatusText(client.status()), QStringLiteral("ConnectionStatus.connected"));
}

void TestTovinClientLoops::startEmitsFloorThenData()
{
    Env env;
    Chain chain;
    for (int i = 0; i < 3; ++i)
        chain.addFloor();
    auto& client = env.makeClient();
    QVERIFY(client.processPacket(Protocol::cmdBlockBundle, chain.bundle(1, 3)));
    TovinClient& again = env.makeClient(); // a fresh client on the same store
    QList<QByteArray> order;
    connect(&again, &TovinClient::onFloorChanged, this, [&] { order << "floor"; });
    connect(&again, &TovinClient::onDataChanged, this, [&] { order << "data"; });
    QSignalSpy status(&again, &TovinClient::onStatus);
    again.start();
    QCOMPARE(order, (QList<QByteArray>{"floor", "data"}));
    QCOMPARE(status.size(), 0); // no connection attempt before the loop runs
    QCOMPARE(again.currentFloor(), 3);
    QCOMPARE(again.floorTime(), chain.timeOf(3) * 1000);
    // It resumes from the stored floor.
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 1));
    QCOMPARE(env.server.receivedWith(Protocol::cmdQueryNext)[0].payload, be32(3) + chain.hashOf(3));
}

void TestTovinClientLoops::noAccountSendsNoGreeting()
{
    Env env(false);
    auto& client = env.makeClient();
    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 1));
    QCOMPARE(env.server.received()[0].cmd, quint8(Protocol::cmdQueryNext));
    QCOMPARE(env.server.countOf(Protocol::cmdHello), 0);
}

void TestTovinClientLoops::pickOneHost_data()
{
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QList<qint64>>("failures");
    QTest::addColumn<QString>("picked");      // what _pickOneHost gives ("seed" for the seed)
    QTest::addColumn<QList<qint64>>("after"); // FailureCount of each row afterwards, -1 deleted

    // One row so that the random pick is known.
    QTest::newRow("count 4 is used and counted up")
        << QStringList{"h1:1000"} << QList<qint64>{4} << "h1:1000" << QList<qint64>{5};
    QTest::newRow("count 5, one row: used, kept")
        << QStringList{"h1:1000"} << QList<qint64>{5} << "h1:1000" << QList<qint64>{5};
    QTest::newRow("5 chars picked") << QStringList{"ab:12"} << QList<qint64>{0} << "ab:12" << QList<qint64>{1};
    QTest::newRow("4 chars: seed instead, still counted")
        << QStringList{"ab:1"} << QList<qint64>{0} << "seed" << QList<qint64>{1};
    // All rows alike so that any pick gives the same outcome.
    QTest::newRow("count 5 with 3 rows: deleted, used once")
        << QStringList{"h1:1000", "h2:1000", "h3:1000"} << QList<qint64>{5, 5, 5} << "any" << QList<qint64>{};
    QTest::newRow("count 5 with 2 rows: used, neither counted nor deleted")
        << QStringList{"h1:1000", "h2:1000"} << QList<qint64>{5, 5} << "any" << QList<qint64>{5, 5};
}

void TestTovinClientLoops::pickOneHost()
{
    QFETCH(QStringList, hosts);
    QFETCH(QList<qint64>, failures);
    QFETCH(QString, picked);
    QFETCH(QList<qint64>, after);
    Env env;
    for (int i = 0; i < hosts.size(); ++i)
        addHost(env, hosts[i], failures[i]);
    auto& client = env.makeClient();
    const QString got = client.hosts()._pickOneHost();
    if (picked == "seed")
        QCOMPARE(got, env.server.endpoint());
    else if (picked == "any")
        QVERIFY(hosts.contains(got));
    else
        QCOMPARE(got, picked);

    if (after.isEmpty()) {
        // Deleted: the picked row is gone, the others stay.
        QCOMPARE(env.count("SELECT count(*) FROM Host"), hosts.size() - 1);
        QCOMPARE(failuresOf(env, got), -1);
    } else {
        for (int i = 0; i < hosts.size(); ++i)
            QCOMPARE(failuresOf(env, hosts[i]), after[i]);
    }
}

// However many endpoints servers named, the seed is the first pick while none of them has
// worked, and trying them never takes two attempts in a row.
// An onion endpoint a server named is kept but neither picked nor counted without a proxy (it
// would only leak its name and wear its count out); through a proxy it takes its turn.
void TestTovinClientLoops::onionEndpointsWaitForAProxy_data()
{
    QTest::addColumn<bool>("proxied");
    QTest::newRow("direct") << false;
    QTest::newRow("through a proxy") << true;
}

void TestTovinClientLoops::onionEndpointsWaitForAProxy()
{
    QFETCH(bool, proxied);
    Env env;
    const QString onion = QStringLiteral("abcdefghijklmnop.ONION:9000");
    addHost(env, onion, 0);
    addHost(env, QStringLiteral("127.0.0.1:9000"), 0);
    auto& client = env.makeClient();
    client.hosts().setProxied(proxied);
    QStringList picks;
    for (int i = 0; i < 30; ++i) {
        picks << client.hosts()._pickOneHost();
        client.hosts().connectionEnded();
    }
    if (proxied) {
        QVERIFY2(picks.contains(onion), qPrintable(picks.join(' ')));
    } else {
        QVERIFY2(!picks.contains(onion), qPrintable(picks.join(' ')));
        QCOMPARE(failuresOf(env, onion), 0);
        QVERIFY(picks.contains(QStringLiteral("127.0.0.1:9000")));
    }
}

void TestTovinClientLoops::seedStaysWithinReach()
{
    Env env;
    DeadEndpoints dead;
    for (int i = 0; i < 64; ++i)
        addHost(env, QString::fromUtf8(dead.next()), 0, 0);
    auto& client = env.makeClient();
    QStringList picks;
    for (int i = 0; i < 40; ++i)
        picks << client.hosts()._pickOneHost();
    const QString seed = env.server.endpoint();
    QCOMPARE(picks.first(), seed);
    for (int i = 1; i < picks.size(); ++i)
        QVERIFY2(picks[i - 1] == seed || picks[i] == seed, qPrintable(picks.mid(i - 1, 2).join(' ')));
    // They are tried all the same.
    QVERIFY2(picks.size() - picks.count(seed) >= 15, qPrintable(picks.join(' ')));
}

void TestTovinClientLoops::parseHost_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint64>("port");
    QTest::newRow("plain") << "127.0.0.1:8194" << true << "127.0.0.1" << qint64(8194);
    QTest::newRow("name") << "seed.example:80" << true << "seed.example" << qint64(80);
    QTest::newRow("port above 65535 splits") << "host:70000" << true << "host" << qint64(70000);
    QTest::newRow("port 0") << "example:0" << false << "" << qint64(0);
    QTest::newRow("colon first") << ":8194" << false << "" << qint64(0);
    QTest::newRow("colon first, long") << ":81948194" << false << "" << qint64(0);
    QTest::newRow("no colon") << "hostname" << false << "" << qint64(0);
    QTest::newRow("port not a number") << "host:80a" << false << "" << qint64(0);
    QTest::newRow("second colon") << "host:8194:9" << false << "" << qint64(0);
    QTest::newRow("6 characters") << "ab:123" << false << "" << qint64(0);
    QTest::newRow("5 characters") << "ab:12" << false << "" << qint64(0);
    QTest::newRow("sign") << "host:-80" << false << "" << qint64(0);
    QTest::newRow("empty port") << "hostname:" << false << "" << qint64(0);
    QTest::newRow("huge port") << "host:99999999999999999999999" << false << "" << qint64(0);
}

void TestTovinClientLoops::parseHost()
{
    QFETCH(QString, endpoint);
    QFETCH(bool, ok);
    QFETCH(QString, host);
    QFETCH(qint64, port);
    QString h = "junk";
    qint64 p = 99;
    QCOMPARE(HostPicker::_parseHost(endpoint, h, p), ok);
    QCOMPARE(h, host);
    QCOMPARE(p, port);
}

void TestTovinClientLoops::unsplittableEndpointIsNeverDialled()
{
    Env env;
    addHost(env, "ab:12", 0);
    // The seed cannot be split either: otherwise it would be dialled between the picks of ab:12.
    auto& client = env.makeClient(sync_test::fastConfig(QStringLiteral("ab:34")));
    QSignalSpy status(&client, &TovinClient::onStatus);
    client.start();
    // Each attempt counts the row up; no attempt gets as far as a connection.
    QTRY_VERIFY_WITH_TIMEOUT(failuresOf(env, "ab:12") >= 3, 3000);
    QCOMPARE(statuses(status), QList<ConnectionStatus>{ConnectionStatus::connecting});
    QCOMPARE(env.server.connectionCount(), 0);
    client.stop();
    QCOMPARE(client.status(), ConnectionStatus::disconnected);
}

void TestTovinClientLoops::failedConnectEmitsConnectingThenDisconnected()
{
    Env env;
    auto config = sync_test::fastConfig(QStringLiteral("127.0.0.1:%1").arg(closedPort()));
    config.reconnectPauseMs = 60000; // one attempt only within the test
    auto& client = env.makeClient(config);
    QSignalSpy status(&client, &TovinClient::onStatus);
    client.start();
    QTRY_COMPARE(status.size(), 2);
    // A pause, not a wait: no third status may follow the one attempt.
    QTest::qWait(100);
    QCOMPARE(statuses(status), (QList<ConnectionStatus>{ConnectionStatus::connecting, ConnectionStatus::disconnected}));
}

void TestTovinClientLoops::serverCloseReconnectsAfterPause()
{
    Env env;
    auto& client = env.makeClient();
    QSignalSpy status(&client, &TovinClient::onStatus);
    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 1));
    env.server.dropClient();
    QVERIFY(env.server.waitForConnections(2));
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 2));
    QTRY_COMPARE(client.status(), ConnectionStatus::connected);
    QCOMPARE(statuses(status),
             (QList<ConnectionStatus>{ConnectionStatus::connecting, ConnectionStatus::connected,
                                      ConnectionStatus::disconnected, ConnectionStatus::connecting,
                                      ConnectionStatus::connected}));
    // The second connection greets again.
    const auto second = env.server.received();
    int firstOfSecond = 0;
    while (second[firstOfSecond].connection != 2)
        ++firstOfSecond;
    QCOMPARE(second[firstOfSecond].cmd, quint8(Protocol::cmdHello));
}

void TestTovinClientLoops::floodOfEndpointsCannotKeepTheClientAway_data()
{
    QTest::addColumn<bool>("honestIsSeed");
    QTest::newRow("the honest server is the seed") << true;
    QTest::newRow("the honest server was named and has worked") << false;
}

// A server names thousands of endpoints where nothing listens, comes back a few times to name
// more, then goes away. The client must be back on the honest server, which stayed up, within
// the attempts that 30 seconds allow at the program's own reconnect pause, having stored no more
// endpoints than its bounds allow. When the honest server then drops the client, it is dialled
// again first.
void TestTovinClientLoops::floodOfEndpointsCannotKeepTheClientAway()
{
    QFETCH(bool, honestIsSeed);
    constexpr int floodSize = 5000;
    constexpr int floods = 5;
    const TovinClient::Config defaults;
    Env env; // env.server is the honest server
    FakeServer hostile;
    QVERIFY(hostile.listen());
    // The hostile server worked last, so it is dialled first.
    addHost(env, hostile.endpoint(), 0, 2000);
    if (!honestIsSeed)
        addHost(env, env.server.endpoint(), 0, 1000);
    const qint64 rowsBefore = env.count("SELECT count(*) FROM Host");
    auto& client = env.makeClient(
        sync_test::fastConfig(honestIsSeed ? env.server.endpoint() : QStringLiteral("127.0.0.1:%1").arg(closedPort())));
    QSignalSpy status(&client, &TovinClient::onStatus);

    DeadEndpoints dead;
    QList<qint64> rowsAfterFlood;
    qsizetype statusesAtLastDrop = -1;
    hostile.setHandler([&](FakeServer& s, const FakeServer::Received& r) {
        if (r.cmd == Protocol::cmdQueryNext) {
            for (int i = 0; i < floodSize; ++i)
                s.send(Protocol::cmdFloorAnnouncement, announcement(0, zeros(32), dead.next()));
            s.send(Protocol::cmdAskPublicKey, {}); // answered once the flood is processed
        } else if (r.cmd == Protocol::cmdPublicKey) {
            rowsAfterFlood << env.count("SELECT count(*) FROM Host");
            if (rowsAfterFlood.size() < floods) {
                s.dropClient();
            } else {
                statusesAtLastDrop = status.size();
                s.close();
            }
        }
    });
    client.start();
    QTRY_VERIFY_WITH_TIMEOUT(statusesAtLastDrop >= 0, 30000);
    // Each time the hostile server had answered before it dropped the client, so it was the one
    // dialled next.
    QCOMPARE(hostile.connectionCount(), floods);
    QCOMPARE(env.server.connectionCount(), 0);

    QVERIFY(env.server.waitForConnections(1, 30000));
    QTRY_COMPARE(client.status(), ConnectionStatus::connected);
    const int attempts = int(statuses(status).mid(statusesAtLastDrop).count(ConnectionStatus::connecting));
    QVERIFY2(attempts <= 30000 / defaults.reconnectPauseMs, QByteArray::number(attempts));

    QCOMPARE(rowsAfterFlood.first(), rowsBefore + defaults.maxEndpointsPerConnection);
    QCOMPARE(rowsAfterFlood.last(), qint64(defaults.maxStoredEndpoints));
    QVERIFY(env.count("SELECT count(*) FROM Host") <= defaults.maxStoredEndpoints);
    if (!honestIsSeed)
        QVERIFY(failuresOf(env, env.server.endpoint()) >= 0); // an endpoint that worked stays

    env.server.send(Protocol::cmdAskPublicKey, {});
    QVERIFY(env.server.waitForPackets(Protocol::cmdPublicKey, 1));
    const qsizetype beforeDrop = status.size();
    env.server.dropClient();
    QVERIFY(env.server.waitForConnections(2));
    QTRY_COMPARE(client.status(), ConnectionStatus::connected);
    QCOMPARE(statuses(status).mid(beforeDrop),
             (QList<ConnectionStatus>{ConnectionStatus::disconnected, ConnectionStatus::connecting,
                                      ConnectionStatus::connected}));
}

// A table filled by a build that stored every endpoint it was told is cut to the bound; its
// stamps tell when endpoints were named, not that they worked, so the seed is dialled first.
void TestTovinClientLoops::overfullTableIsCutAndTheSeedDialledFirst()
{
    Env env;
    DeadEndpoints dead;
    for (int i = 1; i <= 1000; ++i)
        addHost(env, QString::fromUtf8(dead.next()), 0, i);
    auto& client = env.makeClient();
    QSignalSpy status(&client, &TovinClient::onStatus);
    client.start();
    QVERIFY(env.server.waitForConnections(1));
    QTRY_COMPARE(client.status(), ConnectionStatus::connected);
    QCOMPARE(statuses(status), (QList<ConnectionStatus>{ConnectionStatus::connecting, ConnectionStatus::connected}));
    QCOMPARE(env.count("SELECT count(*) FROM Host"), qint64(TovinClient::Config().maxStoredEndpoints));
    QCOMPARE(env.count("SELECT count(*) FROM Host WHERE stamp > 0"), 0);
}

void TestTovinClientLoops::startTwiceAndStopStartKeepOneLoop()
{
    Env env;
    auto& client = env.makeClient();
    client.start();
    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 1));
    // A pause, not a wait: the second start must not open a second connection meanwhile.
    QTest::qWait(300);
    QCOMPARE(env.server.connectionCount(), 1);
    QCOMPARE(env.server.countOf(Protocol::cmdHello), 1);

    client.stop();
    QCOMPARE(client.status(), ConnectionStatus::disconnected);
    QVERIFY(!client.running());
    client.start();
    QVERIFY(env.server.waitForConnections(2));
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 2));

    // One transmit loop: ten cycles take nine periods of 40 ms at least (a late timer only makes
    // it longer); two loops would make them in about half that.
    const qint64 before = client.transmitCycles();
    QElapsedTimer cycling;
    cycling.start();
    QTRY_VERIFY_WITH_TIMEOUT(client.transmitCycles() >= before + 10, 10000);
    QVERIFY2(cycling.elapsed() >= 300, QByteArray::number(cycling.elapsed()));
    // One receive loop: a dropped connection is replaced by exactly one new one.
    env.server.dropClient();
    QVERIFY(env.server.waitForConnections(3));
    // A pause, not a wait: the drop is replaced by one connection, not by two.
    QTest::qWait(500);
    QCOMPARE(env.server.connectionCount(), 3);
}

void TestTovinClientLoops::stopWhileConnecting_data()
{
    QTest::addColumn<bool>("deferred");
    QTest::newRow("stop from the status listener") << false;
    QTest::newRow("stop with the connect pending") << true;
}

void TestTovinClientLoops::stopWhileConnecting()
{
    QFETCH(bool, deferred);
    Env env;
    auto& client = env.makeClient();
    QSignalSpy status(&client, &TovinClient::onStatus);
    connect(&client, &TovinClient::onStatus, this, [&](ConnectionStatus s) {
        if (s != ConnectionStatus::connecting)
            return;
        if (deferred)
            QTimer::singleShot(0, &client, [&] { client.stop(); });
        else
            client.stop();
    });
    client.start();
    QTRY_VERIFY(!client.running());
    // A pause, not a wait: nothing may connect again after the stop.
    QTest::qWait(400);
    QCOMPARE(client.status(), ConnectionStatus::disconnected);
    const auto seen = statuses(status);
    QCOMPARE(seen.first(), ConnectionStatus::connecting);
    QCOMPARE(seen.last(), ConnectionStatus::disconnected);
    QVERIFY(!seen.contains(ConnectionStatus::connected) || deferred);
    QCOMPARE(env.server.countOf(Protocol::cmdQueryNext), 0);
    // A connect that completed after stop is not kept open.
    QTRY_VERIFY(!env.server.hasClient());
}

void TestTovinClientLoops::outboxItemResentUntilAnswered()
{
    Env env;
    const QByteArray upload = PacketProtocol::makeHeader(Protocol::cmdTransaction, "tx-bytes") + QByteArray("tx-bytes");
    DartItem item;
    item.stamp = 5;
    item.content = upload;
    const qint64 uid = env.db->dartDao().insert(item);
    QVERIFY(uid > 0);
    auto& client = env.makeClient();
    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdTransaction, 3));
    for (const auto& r : env.server.receivedWith(Protocol::cmdTransaction))
        QCOMPARE(r.payload, QByteArray("tx-bytes"));
    // Sent once per cycle, not faster.
    const auto sent = env.server.receivedWith(Protocol::cmdTransaction);
    QVERIFY(sent[2].atMs - sent[1].atMs >= 20);

    env.server.send(Protocol::cmdUploadAccepted, {});
    QTRY_COMPARE(env.count("SELECT count(*) FROM Dart"), 0);
    const int after = env.server.countOf(Protocol::cmdTransaction);
    // A pause, not a wait: at most the copy already on its way may follow the answer.
    QTest::qWait(300);
    QVERIFY(env.server.countOf(Protocol::cmdTransaction) <= after + 1);
}

// The server answers every sending, in order, without naming the upload. Item A goes out several
// times before its first answer arrives; the answers to A's other copies, arriving late, must not
// delete B, which is held back until A's copies are accounted for and then waits for its own.
void TestTovinClientLoops::lateAnswersNeverDeleteTheNextUpload()
{
    Env env;
    queueUpload(env, 5, "upload-A");
    queueUpload(env, 6, "upload-B");
    auto config = uploadConfig(env);
    config.lateAnswerMs = 2000;
    auto& client = env.makeClient(config);
    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdTransaction, 3));
    env.server.send(Protocol::cmdUploadAccepted, {});
    QTRY_COMPARE(env.count("SELECT count(*) FROM Dart"), 1);
    const int copiesOfA = copiesOf(env, "upload-A");
    QVERIFY(copiesOfA >= 3);
    QCOMPARE(copiesOf(env, "upload-B"), 0);

    for (int i = 1; i < copiesOfA; ++i)
        env.server.send(Protocol::cmdUploadAccepted, {});
    QTRY_VERIFY_WITH_TIMEOUT(copiesOf(env, "upload-B") >= 1, 5000);
    QCOMPARE(env.count("SELECT count(*) FROM Dart"), 1); // B is still waiting for its own answer

    env.server.send(Protocol::cmdUploadAccepted, {});
    QTRY_COMPARE(env.count("SELECT count(*) FROM Dart"), 0);
}

// Servers that leave copies unanswered: one ignores the first three copies of A (a node waiting
// for a key), one answers each distinct upload once and late, after the next copy went out.
// Unanswered copies are written off, so every item is answered and sent a bounded number of
// times, and the last one is sent at all.
void TestTovinClientLoops::serverLeavesCopiesUnanswered_data()
{
    QTest::addColumn<int>("ignoredCopiesOfA");
    QTest::addColumn<bool>("onlyFirstCopy");
    QTest::addColumn<int>("answerDelayMs");
    QTest::addColumn<QList<int>>("copies"); // of A, B and C
    // A is written off three times, lets B and C go first, and is answered at its fourth copy.
    QTest::newRow("ignores three copies of A") << 3 << false << 0 << QList<int>{4, 1, 1};
    // The answer comes after the first copy was written off and the second went out; the second
    // is never answered and keeps the next item back only for its late window.
    QTest::newRow("answers each upload once, late") << 0 << true << 300 << QList<int>{2, 2, 2};
}

void TestTovinClientLoops::serverLeavesCopiesUnanswered()
{
    QFETCH(int, ignoredCopiesOfA);
    QFETCH(bool, onlyFirstCopy);
    QFETCH(int, answerDelayMs);
    QFETCH(QList<int>, copies);
    Env env;
    queueUpload(env, 5, "upload-A");
    queueUpload(env, 6, "upload-B");
    queueUpload(env, 7, "upload-C");
    QHash<QByteArray, int> seen;
    env.server.setHandler([&](FakeServer& server, const FakeServer::Received& r) {
        if (r.cmd != Protocol::cmdTransaction)
            return;
        const int n = ++seen[r.payload];
        if (r.payload == "upload-A" && n <= ignoredCopiesOfA)
            return;
        if (onlyFirstCopy && n > 1)
            return;
        if (answerDelayMs == 0)
            server.send(Protocol::cmdUploadAccepted, {});
        else
            QTimer::singleShot(answerDelayMs, &server, [&server] { server.send(Protocol::cmdUploadAccepted, {}); });
    });
    auto config = uploadConfig(env);
    config.answerPeriodMs = 200;
    auto& client = env.makeClient(config);
    client.start();
    QTRY_VERIFY_WITH_TIMEOUT(env.count("SELECT count(*) FROM Dart") == 0, 10000);
    // A pause, not a wait: no copy more may go out once the outbox is empty.
    QTest::qWait(100);
    QCOMPARE((QList<int>{copiesOf(env, "upload-A"), copiesOf(env, "upload-B"), copiesOf(env, "upload-C")}), copies);
}

// A server that stops reading, and one that reads slowly: a copy is written only once the one
// before has left the write buffer, so the client's unsent bytes stay within one copy however
// often the transmit timer fires, and the copies that arrive are whole.
void TestTovinClientLoops::writeBufferHoldsAtMostOneCopy_data()
{
    QTest::addColumn<qint64>("readBytes"); // per 10 ms; 0: never reads
    QTest::newRow("server never reads") << qint64(0);
    QTest::newRow("throttled reader") << qint64(64 * 1024);
}

void TestTovinClientLoops::writeBufferHoldsAtMostOneCopy()
{
    QFETCH(qint64, readBytes);
    Env env;
    QByteArray body(2 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i * 7 + i / 4096);
    const QByteArray packet = queueUpload(env, 5, body);
    env.server.setReadLimit(readBytes, 10);
    auto& client = env.makeClient(uploadConfig(env));
    qint64 mostPending = 0;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] { mostPending = qMax(mostPending, client.pendingWriteBytes()); });
    sampler.start(2);
    client.start();
    QTRY_COMPARE(client.status(), ConnectionStatus::connected);
    const qint64 cyclesAtStart = client.transmitCycles();
    QTRY_VERIFY_WITH_TIMEOUT(client.transmitCycles() >= cyclesAtStart + 30, 10000);
    sampler.stop();
    // The greeting and the floor query may still wait behind the copy.
    QVERIFY2(mostPending <= packet.size() + 1024, QByteArray::number(mostPending).constData());
    if (readBytes > 0) {
        QVERIFY(copiesOf(env, body) >= 2); // retries still reach a slow reader
        for (const auto& r : env.server.receivedWith(Protocol::cmdTransaction))
            QVERIFY(r.payload == body);
    }
}

// A server that never answers one upload: the countdown of every other reservation goes on, the
// upload's own record is held while it is still being sent, and not beyond the bound.
void TestTovinClientLoops::stuckUploadNeverFreezesOtherReservations()
{
    Env env;
    qint64 now = 1'800'000'000'000;
    auto config = uploadConfig(env);
    config.clock = [&now] { return now; };
    config.reservationHoldMs = 600'000;
    auto& client = env.makeClient(config);
    Chain chain;
    const QByteArray pay = txRecord({txOut(env.me(), address(1), 300, 1), txOut(env.me(), address(1), 500, 2)});
    chain.addFloor(pay);
    QVERIFY(client.processPacket(Protocol::cmdBlockBundle, chain.bundle(1, 1)));
    const QByteArray spent = outputId(pay, 0);
    const QByteArray other = outputId(pay, 1); // released by a fork, say
    env.db->recordDao().setUsedWithoutCondition(spent, 10, "\n# used=10");
    env.db->recordDao().setUsedWithoutCondition(other, 10, "\n# used=10");
    const QByteArray upload = txRecord({txIn(spent), txOut(address(2), env.me(), 200, 3)});
    DartItem item;
    item.stamp = now;
    item.content = PacketProtocol::makeHeader(Protocol::cmdTransaction, upload) + upload;
    QVERIFY(env.db->dartDao().insert(item) > 0);
    const auto used = [&](const QByteArray& txid) { return env.db->recordDao().getRecord(txid)->used; };

    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdTransaction, 2)); // sent, never answered
    for (int i = 0; i < 12; ++i)
        chain.addFloor();
    QVERIFY(env.server.send(Protocol::cmdBlockBundle, chain.bundle(2, 13)));
    QTRY_COMPARE(client.currentFloor(), 13);
    QCOMPARE(used(other), 0);
    QCOMPARE(used(spent), 1);
    QCOMPARE(client.payableBalance(), 500);

    now += 600'001; // the upload has been sent for longer than the bound
    const int copies = env.server.countOf(Protocol::cmdTransaction);
    QVERIFY(env.server.waitForPackets(Protocol::cmdTransaction, copies + 1));
    chain.addFloor();
    QVERIFY(env.server.send(Protocol::cmdBlockBundle, chain.bundle(14, 14)));
    QTRY_COMPARE(client.currentFloor(), 14);
    QCOMPARE(used(spent), 0);
    QCOMPARE(client.payableBalance(), 800);
    QCOMPARE(env.count("SELECT count(*) FROM Dart"), 1); // still queued, still tried
}

void TestTovinClientLoops::keyRequestOnFifteenthCycle()
{
    Env env;
    ContactModel c;
    c.address = address(42);
    c.stamp = 1;
    env.db->contactDao().insertOrReplace(c);
    auto config = sync_test::fastConfig(env.server.endpoint());
    config.transmitPeriodMs = 60;
    auto& client = env.makeClient(config);
    qint64 cycleAtRequest = -1;
    connect(&env.server, &FakeServer::packetReceived, this, [&](quint8 cmd, const QByteArray&) {
        if (cmd == Protocol::cmdAskPublicKey && cycleAtRequest < 0)
            cycleAtRequest = client.transmitCycles();
    });
    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdAskPublicKey, 1, 5000));
    QCOMPARE(env.server.receivedWith(Protocol::cmdAskPublicKey)[0].payload, address(42));
    // Sent in cycle 15; the server may read it a moment into cycle 16.
    QVERIFY2(cycleAtRequest == 15 || cycleAtRequest == 16, QByteArray::number(cycleAtRequest));
    QVERIFY(env.server.waitForPackets(Protocol::cmdAskPublicKey, 2, 5000));
    QVERIFY(client.transmitCycles() >= 31);
}

void TestTovinClientLoops::overCapHeaderEndsConnection()
{
    Env env;
    auto& client = env.makeClient();
    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 1));
    // A header announcing more than the cap (with a valid CRC-8): the connection ends at once
    // instead of buffering.
    QByteArray header = PacketProtocol::makeHeader(Protocol::cmdBlockBundle, {});
    const QByteArray length = be32(PacketProtocol::maxPayloadLength + 1);
    header.replace(8, 4, length);
    header[15] = char(Crc::crc8(header, 0, 15));
    QVERIFY(PacketProtocol::parseHeader(header));
    env.server.sendRaw(header + QByteArray(1000, 'x'));
    QVERIFY(env.server.waitForConnections(2));
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 2));
}

void TestTovinClientLoops::longBundleYieldsButFinishesFirst()
{
    Env env;
    auto config = sync_test::fastConfig(env.server.endpoint());
    config.bundleSliceMs = 2;
    auto& client = env.makeClient(config);
    Chain chain;
    for (int f = 1; f <= 3000; ++f)
        chain.addFloor(txRecord({txOut(env.me(), address(1), 1, f)}));
    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 1));

    // Event-loop turns seen while the bundle is half done.
    int turnsInside = 0;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, this, [&] {
        if (client.currentFloor() > 0 && client.currentFloor() < 3000)
            ++turnsInside;
    });
    ticker.start();
    qint64 floorAtAnswer = -1;
    connect(&env.server, &FakeServer::packetReceived, this, [&](quint8 cmd, const QByteArray&) {
        if (cmd == Protocol::cmdPublicKey)
            floorAtAnswer = client.currentFloor();
    });
    env.server.send(Protocol::cmdBlockBundle, chain.bundle(1, 3000));
    env.server.send(Protocol::cmdAskPublicKey, {}); // must wait for the whole bundle
    QVERIFY(env.server.waitForPackets(Protocol::cmdPublicKey, 1, 20000));
    QCOMPARE(floorAtAnswer, 3000);
    QVERIFY2(turnsInside >= 3, QByteArray::number(turnsInside));
    QCOMPARE(env.count("SELECT count(*) FROM Record"), 3000);
    QCOMPARE(client.balance(), 3000);
    QCOMPARE(env.server.connectionCount(), 1);
}

void TestTovinClientLoops::publicationsAreRateLimitedOnTheConnection()
{
    Env env;
    auto config = sync_test::fastConfig(env.server.endpoint());
    config.publishIntervalMs = 300;
    auto& client = env.makeClient(config);
    Chain chain;
    for (int f = 1; f <= 410; ++f)
        chain.addFloor(txRecord({txOut(env.me(), address(1), 1, f)}));
    // The server answers each query with the next 10 floors, as fast as it can, up to `served`.
    int served = 400;
    qint64 balanceAtLastQuery = -1;
    env.server.setHandler([&](FakeServer& s, const FakeServer::Received& r) {
        if (r.cmd != Protocol::cmdQueryNext)
            return;
        const int floor = qFromBigEndian<qint32>(r.payload.constData());
        if (floor == 410)
            balanceAtLastQuery = client.balance();
        if (floor < served)
            s.send(Protocol::cmdBlockBundle, chain.bundle(floor + 1, floor + 10));
    });
    QSignalSpy data(&client, &TovinClient::onDataChanged);
    QSignalSpy floors(&client, &TovinClient::onFloorChanged);
    client.start();
    QTRY_COMPARE_WITH_TIMEOUT(client.currentFloor(), 400, 10000);
    // The last state follows within the interval.
    QTRY_COMPARE_WITH_TIMEOUT(client.balance(), 400, 2000);
    QCOMPARE(client.payableBalance(), 395);
    // A pause, not a wait: a publication held back would be out by now.
    QTest::qWait(400);
    // 40 bundles arrived; far fewer publications were made (one of each comes from start()).
    QVERIFY2(data.size() < 15, QByteArray::number(data.size()));
    QCOMPARE(data.size(), floors.size());

    // Reaching the floor a server announced publishes at once.
    served = 410;
    env.server.send(Protocol::cmdFloorAnnouncement, announcement(410, chain.hashOf(409)));
    QTRY_COMPARE(client.currentFloor(), 410);
    QTRY_COMPARE(balanceAtLastQuery, 410);
}

// A server that announced nothing yet: the client knows it is catching up from bundles of many
// floors following each other, and that it is level once none follows; a floor at a time (a
// server making floors) is no catch-up.
void TestTovinClientLoops::catchingUpWhileBundlesOfFloorsFollow()
{
    Env env;
    auto& client = env.makeClient(sync_test::fastConfig(env.server.endpoint()));
    Chain chain;
    for (int f = 1; f <= 300; ++f)
        chain.addFloor(txRecord({txOut(env.me(), address(1), 1, f)}));
    int served = 200;
    env.server.setHandler([&](FakeServer& s, const FakeServer::Received& r) {
        if (r.cmd != Protocol::cmdQueryNext)
            return;
        const int floor = qFromBigEndian<qint32>(r.payload.constData());
        if (floor < served)
            s.send(Protocol::cmdBlockBundle, chain.bundle(floor + 1, qMin(served, floor + 10)));
    });
    QSignalSpy changed(&client, &TovinClient::catchingUpChanged);
    bool seenBelowTop = false;
    connect(&client, &TovinClient::catchingUpChanged, this,
            [&] { seenBelowTop = seenBelowTop || (client.catchingUp() && client.currentFloor() < 200); });
    client.start();
    QTRY_COMPARE_WITH_TIMEOUT(client.currentFloor(), 200, 10000);
    QVERIFY(seenBelowTop);
    // Nothing follows the last bundle: level after the quiet time.
    QTRY_VERIFY_WITH_TIMEOUT(!client.catchingUp(), 5 * TovinClient::catchUpQuietMs);

    const qsizetype changes = changed.size();
    served = 201;
    env.server.send(Protocol::cmdFloorAnnouncement, announcement(201, chain.hashOf(200)));
    QTRY_COMPARE(client.currentFloor(), 201);
    QCOMPARE(changed.size(), changes);
    QVERIFY(!client.catchingUp());

    // Many floors at once again: catching up until they are stored and none follows.
    served = 300;
    env.server.send(Protocol::cmdFloorAnnouncement, announcement(300, chain.hashOf(299)));
    QTRY_VERIFY(client.catchingUp());
    QTRY_COMPARE(client.currentFloor(), 300);
    QTRY_VERIFY_WITH_TIMEOUT(!client.catchingUp(), 5 * TovinClient::catchUpQuietMs);
}

void TestTovinClientLoops::disposeEndsEverything()
{
    Env env;
    auto& client = env.makeClient();
    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 1));
    QSignalSpy data(&client, &TovinClient::onDataChanged);
    QSignalSpy status(&client, &TovinClient::onStatus);
    client.dispose(); // stop() first, whose status still goes out
    QCOMPARE(statuses(status), QList<ConnectionStatus>{ConnectionStatus::disconnected});
    status.clear();
    data.clear();
    QTRY_VERIFY(!env.server.hasClient());
    // The channels are closed: nothing is emitted any more, and start() does nothing.
    QVERIFY(client.processPacket(Protocol::cmdPublicKey, "k"));
    client.start();
    // A pause, not a wait: a closed client must stay silent meanwhile.
    QTest::qWait(300);
    QCOMPARE(data.size(), 0);
    QCOMPARE(status.size(), 0);
    QCOMPARE(env.server.connectionCount(), 1);
}

QTEST_GUILESS_MAIN(TestTovinClientLoops)
#include "tst_tovin_client_loops.moc"
