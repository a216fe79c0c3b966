// Hostile or broken servers: whatever arrives is processed or ends the connection; the client
// reconnects, and what it had stored stays.

#include "support/sync_test_env.h"

#include "core/crypto/crc.h"
#include "core/network/packet_protocol.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace sync_chain;
using sync_test::Env;

// Sends malformed and random packets from the test server to a TovinClient and checks that stored
// floors, records and balance survive and that the client connects again. Two of the tests first
// store a chain through processPacket, then start the client; all three wait for its first query
// before sending, so the bad bytes meet a live connection. The last test closes the connection
// right behind two good bundles, which must still be applied in full.
class TestTovinClientBadInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failingPacketEndsConnection_data();
    void failingPacketEndsConnection();
    void randomPacketsNeverLoseStoredFloors();
    void closeRightAfterABundleStillProcessesIt();
};

void TestTovinClientBadInput::failingPacketEndsConnection_data()
{
    QTest::addColumn<QByteArray>("bytes"); // raw bytes the server writes
    QTest::addColumn<int>("floor");        // currentFloor afterwards (3 before)
    Chain chain;
    for (int i = 0; i < 4; ++i)
        chain.addFloor();
    auto packet = [](quint8 cmd, const QByteArray& payload) {
        return PacketProtocol::makeHeader(cmd, payload) + payload;
    };
    // The floor itself is stored before the negative length ends the connection, so 4 is expected
    // here and 3 in the other rows.
    QTest::newRow("negative data length: floor 4 kept, connection ends")
        << packet(196, block(chain.hashOf(3), chain.hashOf(4), 4, {}, 5, qint32(-7))) << 4;
    // Floor 1 lies below the stored 3, so the number asks for no reaction; only the text can end
    // the connection.
    QTest::newRow("endpoint text not UTF-8") << packet(160, announcement(1, zeros(32), QByteArray("\xfe\xfe", 2))) << 3;
    QByteArray negative = PacketProtocol::makeHeader(196, {});
    // Starts from a valid empty header and overwrites the length. The checksum in byte 15 covers
    // the 15 bytes before it, so it is computed last; otherwise the header would fail on its
    // checksum and the length would not be what is tested.
    negative.replace(8, 4, be32(-1));
    negative[15] = char(Crc::crc8(negative, 0, 15));
    QTest::newRow("header with a negative length") << negative << 3;
}

void TestTovinClientBadInput::failingPacketEndsConnection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, floor);
    Env env;
    Chain chain;
    // Three payments of 10, one per floor: the 3 records and the balance of 30 checked at the end.
    for (int i = 0; i < 3; ++i)
        chain.addFloor(txRecord({txOut(env.me(), address(1), 10, i)}));
    auto& client = env.makeClient();
    QVERIFY(client.processPacket(Protocol::cmdBlockBundle, chain.bundle(1, 3)));
    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 1));
    // Made once the connection is up, so the first status it records is the one caused by the bad
    // bytes.
    QSignalSpy status(&client, &TovinClient::onStatus);
    env.server.sendRaw(bytes);
    // Both counts include the first connection and its query, so 2 means one reconnect that got as
    // far as asking for floors.
    QVERIFY(env.server.waitForConnections(2));
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 2));
    QCOMPARE(status.first().at(0).value<ConnectionStatus>(), ConnectionStatus::disconnected);
    QCOMPARE(client.currentFloor(), floor);
    QCOMPARE(env.count("SELECT count(*) FROM Record"), 3);
    QCOMPARE(client.balance(), 30);
}

void TestTovinClientBadInput::randomPacketsNeverLoseStoredFloors()
{
    Env env;
    Chain chain;
    for (int i = 0; i < 5; ++i)
        chain.addFloor(txRecord({txOut(env.me(), address(1), 10, i)}));
    auto& client = env.makeClient();
    QVERIFY(client.processPacket(Protocol::cmdBlockBundle, chain.bundle(1, 5)));
    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 1));

    // Everything but the two commands that may legitimately drop the top floor (228, and 160
    // announcing a fork).
    QRandomGenerator rng(20261220);
    const QList<int> commands{0, 1, 161, 192, 193, 194, 195, 196, 197, 198, 199, 200, 224, 225, 226, 227, 255};
    for (int round = 0; round < 400; ++round) {
        const quint8 cmd = quint8(commands[int(rng.bounded(commands.size()))]);
        QByteArray payload(int(rng.bounded(300)), Qt::Uninitialized);
        for (auto& b : payload)
            b = char(rng.bounded(256));
        // About half of the 196 packets become a block that links to floor 5 as floor 6. Floors
        // may therefore be added, which is why the check below is for at least 5.
        if (cmd == 196 && rng.bounded(2))
            payload = block(chain.hashOf(5), sha256(payload), 6, payload, 1); // links, data is noise
        if (rng.bounded(10) == 0)
            env.server.sendRaw(payload); // bytes that are no packet at all
        else
            env.server.send(cmd, payload);
        if (round % 50 == 0)
            // A pause, not a wait: lets the client read between bursts of noise.
            QTest::qWait(5);
        // Noise may have ended the connection; the next round needs a client to send to, so wait
        // for one connection more than so far.
        if (!env.server.hasClient())
            QVERIFY(env.server.waitForConnections(env.server.connectionCount() + 1));
    }
    // What follows holds between any two packets; the noise still on its way is read meanwhile.
    QTRY_VERIFY(client.currentFloor() >= 5);
    // The five floors stored at the start must keep their hashes and their records, whatever was
    // added above them.
    for (int f = 1; f <= 5; ++f)
        QCOMPARE(*env.db->hashDao().getHash(f), chain.hashOf(f));
    for (int f = 1; f <= 5; ++f)
        QVERIFY(env.db->recordDao().getRecord(outputId(chain.dataOf(f), 0)));
    // What the client holds in memory must agree with the database, for the floor and for the
    // balance.
    QCOMPARE(client.currentFloor(), env.db->hashDao().getMaxFloor());
    QCOMPARE(client.balance(), env.db->recordDao().getBalance());
    // Polled, because the last of the noise may have caused one more reconnect.
    QTRY_COMPARE(client.status(), ConnectionStatus::connected);
}

void TestTovinClientBadInput::closeRightAfterABundleStillProcessesIt()
{
    Env env;
    auto config = sync_test::fastConfig(env.server.endpoint());
    config.bundleSliceMs = 0; // a turn of the event loop after every floor
    auto& client = env.makeClient(config);
    Chain chain;
    for (int i = 0; i < 200; ++i)
        chain.addFloor(txRecord({txOut(env.me(), address(1), 1, i)}));
    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 1));
    // Both bundles and the close are sent without waiting, so the close can arrive while floors
    // are still being applied slice by slice.
    env.server.send(Protocol::cmdBlockBundle, chain.bundle(1, 100));
    env.server.send(Protocol::cmdBlockBundle, chain.bundle(101, 200));
    env.server.dropClient();
    QTRY_COMPARE(client.currentFloor(), 200);
    QCOMPARE(env.count("SELECT count(*) FROM Record"), 200);
    // The close is not lost either: after the work the client connects again.
    QVERIFY(env.server.waitForConnections(2));
}

QTEST_GUILESS_MAIN(TestTovinClientBadInput)
#include "tst_tovin_client_bad_input.moc"
