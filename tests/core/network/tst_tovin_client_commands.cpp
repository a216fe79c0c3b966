// The command table: what the client does with each packet a server sends, checked over a real
// loopback connection where the reaction is a packet, and through processPacket otherwise.

#include "support/sync_test_env.h"

#include "core/crypto/rsa_helper.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

using namespace sync_chain;
using sync_test::Env;

namespace {

// Starts the client and waits until the first query has arrived; then forgets what was received.
void connectClient(Env& env)
{
    env.makeClient().start();
    // A failed QVERIFY returns from this helper only; the calling test is marked as failed but
    // runs on.
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 1));
    // Tests that start here count from zero: the first query is no longer among the received
    // packets.
    env.server.clearReceived();
}

// Packets are handled in order: once the answer to a public key request is back, everything
// sent before it has been processed.
bool barrier(Env& env)
{
    // Counted before the request, so that an earlier answer cannot pass for this one. The client
    // needs an account to answer, so this does not work in an Env without one.
    const int before = env.server.countOf(Protocol::cmdPublicKey);
    env.server.send(Protocol::cmdAskPublicKey, {});
    return env.server.waitForPackets(Protocol::cmdPublicKey, before + 1);
}

void feedChain(TovinClient& client, const Chain& chain)
{
    // The whole chain goes in as one bundle without a connection, so it can be stored before
    // start().
    QVERIFY(client.processPacket(Protocol::cmdBlockBundle, chain.bundle(1, chain.top())));
    QCOMPARE(client.currentFloor(), chain.top());
}

// A version announcement of exactly `size` bytes: its description fills what the rest leaves.
QByteArray appInfoOfSize(qsizetype size)
{
    const QByteArray head = R"({"ver_code":5,"ver_desc":")";
    const QByteArray tail = R"("})";
    // Head and tail take 26 and 2 bytes, so 64 KiB gets 65508 letters. A size below 28 cannot be
    // met.
    return head + QByteArray(size - head.size() - tail.size(), 'd') + tail;
}

qint64 hostFailures(Env& env, const QString& text)
{
    SQLite::Statement q(env.db->database(), "SELECT FailureCount FROM Host WHERE HostAndPort = ?");
    q.bind(1, text.toStdString());
    // -1 means no such host, which keeps a missing row apart from a failure count of 0.
    return q.executeStep() ? q.getColumn(0).getInt64() : -1;
}

} // namespace

// Checks the client's reaction to each command in three ways: packets the test server receives,
// signals, and rows in the database. Where nothing should happen, barrier() is sent behind the
// packet; once its answer is back the packet has been handled, and the absence of a reaction can
// be checked without a delay. connectClient() clears the first query from the received packets,
// and some tests do the same by hand, so counts of queries start after the connection is set up.
class TestTovinClientCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void announcement_data();
    void announcement();
    void endpointText_data();
    void endpointText();
    void appInfo_data();
    void appInfo();
    void publicKey();
    void keyRequestFromServer_data();
    void keyRequestFromServer();
    void pendingCheck();
    void dropTopFloor();
    void uploadAnswers_data();
    void uploadAnswers();
    void ignoredCommands_data();
    void ignoredCommands();
};

void TestTovinClientCommands::announcement_data()
{
    QTest::addColumn<int>("announced");
    QTest::addColumn<bool>("matchingHash");
    QTest::addColumn<int>("queriedFloor"); // -1: no query
    QTest::newRow("10 at 7: query") << 10 << true << 7;
    // 8 comes right after 7, so the announced previous hash is that of the client's own top floor,
    // and the two can be compared.
    QTest::newRow("8 at 7, same hash: query") << 8 << true << 7;
    // A different previous hash means that the client's floor 7 is on another branch. It is
    // dropped and the query starts from 6.
    QTest::newRow("8 at 7, other hash: fork, floor 7 removed") << 8 << false << 6;
    QTest::newRow("7 at 7: nothing") << 7 << false << -1;
    QTest::newRow("3 at 7: nothing") << 3 << false << -1;
}

void TestTovinClientCommands::announcement()
{
    QFETCH(int, announced);
    QFETCH(bool, matchingHash);
    QFETCH(int, queriedFloor);
    Env env;
    Chain chain;
    for (int i = 0; i < 7; ++i)
        chain.addFloor();
    auto& client = env.makeClient();
    feedChain(client, chain);
    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 1));
    env.server.clearReceived();
    // Made after the chain is stored, so the floor changes of feeding it are not counted.
    QSignalSpy floors(&client, &TovinClient::onFloorChanged);

    // For 8 this is the hash of floor 7, or the digest of an unrelated text to stand for a fork.
    const QByteArray prev = matchingHash ? chain.hashOf(announced - 1) : sha256("elsewhere");
    // The qualifier is needed: inside the class, the test slot of the same name hides the helper.
    env.server.send(Protocol::cmdFloorAnnouncement, sync_chain::announcement(announced, prev));
    // Needed for the rows without a query above all: only now does an empty list of queries mean
    // that none was sent.
    QVERIFY(barrier(env));
    const auto queries = env.server.receivedWith(Protocol::cmdQueryNext);
    QCOMPARE(client.announcedFloor(), announced);
    if (queriedFloor < 0) {
        QCOMPARE(queries.size(), 0);
        QCOMPARE(client.currentFloor(), 7);
        return;
    }
    QCOMPARE(queries.size(), 1);
    // A query names the client's top floor and its hash, here already the floor left after a
    // removal.
    QCOMPARE(queries[0].payload, be32(queriedFloor) + chain.hashOf(queriedFloor));
    QCOMPARE(client.currentFloor(), queriedFloor);
    // The removal must have reached the database, not just the number in memory.
    QCOMPARE(env.count("SELECT max(floor) FROM Hash"), queriedFloor);
    // Only the fork row changes the floor, and it reports that once.
    QCOMPARE(floors.size(), queriedFloor == 7 ? 0 : 1);
}

void TestTovinClientCommands::endpointText_data()
{
    // The tail is a length byte n followed by n bytes of text; an empty tail means that the
    // announcement has no text.
    QTest::addColumn<QByteArray>("tail"); // bytes after the first 44
    QTest::addColumn<QString>("stored");  // endpoint expected in Host, empty for none
    QTest::addColumn<bool>("endsConnection");
    QTest::newRow("44 bytes: no text") << QByteArray() << QString() << false;
    QTest::newRow("50 bytes, n=5") << (QByteArray("\x05", 1) + "ab:12") << "ab:12" << false;
    QTest::newRow("known endpoint: count back to 0") << (QByteArray("\x05", 1) + "kn:12") << "kn:12" << false;
    // The length byte promises 6 bytes but 5 follow. The text is ignored and the connection stays,
    // unlike text that is complete but not valid UTF-8.
    QTest::newRow("50 bytes, n=6: too short, skipped") << (QByteArray("\x06", 1) + "ab:12") << QString() << false;
    QTest::newRow("n=0: empty text stored") << QByteArray("\x00", 1) << "" << false;
    // n counts bytes, not characters: the accented letter takes two, so nine characters give 0a.
    QTest::newRow("UTF-8 text") << (QByteArray("\x0a", 1) + "h\xc3\xa9st:8194") << QString::fromUtf8("h\xc3\xa9st:8194")
                                << false;
    QTest::newRow("bad UTF-8 ends the connection") << (QByteArray("\x06", 1) + "ab\xff:12") << QString() << true;
    // c0 af is a two-byte form of the slash, which UTF-8 allows only as the single byte 2f.
    QTest::newRow("overlong UTF-8 ends the connection")
        << (QByteArray("\x07", 1) + "ab\xc0\xaf:12") << QString() << true;
}

void TestTovinClientCommands::endpointText()
{
    QFETCH(QByteArray, tail);
    QFETCH(QString, stored);
    QFETCH(bool, endsConnection);
    Env env;
    connectClient(env); // Host is empty: the seed is dialled
    // Inserted after the client has connected; a host stored earlier could have been dialled in
    // place of the seed.
    if (stored == "kn:12") {
        HostItem known;
        known.HostAndPort = stored;
        // Not 0, so that the check at the end shows the announcement resetting it.
        known.FailureCount = 4;
        known.stamp = 1;
        env.db->hostDao().insert(known);
    }
    const QByteArray payload = sync_chain::announcement(0, zeros(32)) + tail;
    // Guards the table: its row names and length bytes assume that the fixed part is 44 bytes.
    QCOMPARE(payload.size(), 44 + tail.size());
    env.server.send(Protocol::cmdFloorAnnouncement, payload);
    if (endsConnection) {
        QVERIFY(env.server.waitForConnections(2));
        // Text that ends the connection leaves no host behind.
        QCOMPARE(env.count("SELECT count(*) FROM Host"), 0);
        return;
    }
    QVERIFY(barrier(env));
    QCOMPARE(env.server.connectionCount(), 1);
    // Null and empty differ here: a null string stands for no row in Host, while the n=0 row
    // expects a row with empty text.
    if (stored.isNull()) {
        QCOMPARE(env.count("SELECT count(*) FROM Host"), 0);
    } else {
        // One row also for the endpoint already known: it is updated, not added a second time.
        QCOMPARE(env.count("SELECT count(*) FROM Host"), 1);
        QCOMPARE(hostFailures(env, stored), 0);
    }
}

void TestTovinClientCommands::appInfo_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("emitted");
    QTest::addColumn<qint64>("verCode");
    QTest::addColumn<QString>("verName"); // null: none
    QTest::newRow("only ver_code 12") << QByteArray(R"({"ver_code":12})") << true << qint64(12) << QString();
    QTest::newRow("all keys") << QByteArray(R"({"ver_code":3,"ver_name":"1.3","ver_desc":"d","ver_link":"l"})") << true
                              << qint64(3) << "1.3";
    // The code is cut, not rounded: -7.9 gives -7, where rounding would give -8.
    QTest::newRow("fraction cut toward zero") << QByteArray(R"({"ver_code":-7.9})") << true << qint64(-7) << QString();
    QTest::newRow("ver_code a string") << QByteArray(R"({"ver_code":"12"})") << false << qint64(0) << QString();
    QTest::newRow("ver_code missing") << QByteArray(R"({"ver_name":"x"})") << false << qint64(0) << QString();
    // An optional key may be missing, but with a wrong type it makes the whole announcement
    // invalid, even though ver_code is good.
    QTest::newRow("ver_name a number") << QByteArray(R"({"ver_code":1,"ver_name":2})") << false << qint64(0)
                                       << QString();
    QTest::newRow("ver_link null") << QByteArray(R"({"ver_code":1,"ver_link":null})") << false << qint64(0)
                                   << QString();
    QTest::newRow("array") << QByteArray("[1]") << false << qint64(0) << QString();
    QTest::newRow("bad JSON") << QByteArray("{ver_code:1") << false << qint64(0) << QString();
    QTest::newRow("bad UTF-8") << QByteArray("{\"ver_code\":1,\"ver_name\":\"\xff\"}") << false << qint64(0)
                               << QString();
    // Valid JSON, but far beyond what a qint64 can hold, so it is dropped.
    QTest::newRow("huge number") << QByteArray(R"({"ver_code":1e300})") << false << qint64(0) << QString();
    QTest::newRow("empty") << QByteArray() << false << qint64(0) << QString();
    // Parsing costs several times the payload: only what a banner could use is looked at.
    QTest::newRow("64 KiB") << appInfoOfSize(64 * 1024) << true << qint64(5) << QString();
    // 65537 bytes of well-formed JSON; only the size differs from the row above, which is
    // accepted.
    QTest::newRow("one byte over 64 KiB") << appInfoOfSize(64 * 1024 + 1) << false << qint64(0) << QString();
    QTest::newRow("50 MB") << appInfoOfSize(50'000'000) << false << qint64(0) << QString();
}

void TestTovinClientCommands::appInfo()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, emitted);
    QFETCH(qint64, verCode);
    QFETCH(QString, verName);
    Env env;
    auto& client = env.makeClient();
    QSignalSpy spy(&client, &TovinClient::onAppInfo);
    // processPacket returns true for bad payloads too, so the signal alone tells whether the
    // announcement was accepted.
    QVERIFY(client.processPacket(Protocol::cmdAppInfo, payload)); // failures are swallowed
    QCOMPARE(spy.size(), emitted ? 1 : 0);
    if (!emitted)
        return;
    const auto info = spy[0][0].value<RemoteAppInfo>();
    QCOMPARE(info.verCode, verCode);
    // A key that is missing from the JSON leaves the optional without a value, which the table
    // writes as a null string.
    QCOMPARE(info.verName.has_value(), !verName.isNull());
    if (!verName.isNull())
        QCOMPARE(*info.verName, verName);
}

void TestTovinClientCommands::publicKey()
{
    Env env;
    auto& client = env.makeClient();
    const QByteArray key = "not really a key, never examined";
    ContactModel known;
    // A contact's address is the SHA-256 of its public key. That is how a key arriving without a
    // name finds its contact, and any bytes will do as a key here.
    known.address = RsaHelper::sha256(key);
    known.stamp = 1;
    ContactModel other;
    other.address = address(9);
    other.stamp = 1;
    // Only the contact that does not match is stored at first, so the first packet has nowhere to
    // put the key.
    env.db->contactDao().insertOrReplace(other);
    QSignalSpy data(&client, &TovinClient::onDataChanged);

    // No contact has this key's digest: nothing stored, the event still comes.
    QVERIFY(client.processPacket(Protocol::cmdPublicKey, key));
    QCOMPARE(data.size(), 1);
    QCOMPARE(env.count("SELECT count(*) FROM Contact WHERE publickey IS NOT NULL"), 0);
    QCOMPARE(env.count("SELECT count(*) FROM Contact"), 1);

    // Stored only now, so the same packet sent again finds its contact.
    env.db->contactDao().insertOrReplace(known);
    QVERIFY(client.processPacket(Protocol::cmdPublicKey, key));
    QCOMPARE(data.size(), 2);
    QCOMPARE(env.db->contactDao().getContact(known.address)->publickey, std::optional<QByteArray>(key));
    // The key goes to the matching contact alone.
    QVERIFY(!env.db->contactDao().getContact(other.address)->publickey);
}

void TestTovinClientCommands::keyRequestFromServer_data()
{
    QTest::addColumn<bool>("withAccount");
    QTest::newRow("with an account: answered") << true;
    QTest::newRow("without an account: ignored") << false;
}

void TestTovinClientCommands::keyRequestFromServer()
{
    QFETCH(bool, withAccount);
    Env env(withAccount);
    // Without an account barrier() would wait in vain, so this test uses the pending check as its
    // barrier for both rows.
    connectClient(env);
    env.server.send(Protocol::cmdAskPublicKey, "anything");
    // 226 on a fresh connection is answered with 195: a barrier that needs no account.
    env.server.send(Protocol::cmdPendingCheck, {});
    QVERIFY(env.server.waitForPackets(Protocol::cmdAskPendingList, 1));
    const auto answers = env.server.receivedWith(Protocol::cmdPublicKey);
    if (!withAccount) {
        QCOMPARE(answers.size(), 0);
        return;
    }
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers[0].payload, env.account->publicKeyX509);
    // The key sent must hash to the user's own address, or the receiver could not match it to a
    // contact.
    QCOMPARE(RsaHelper::sha256(answers[0].payload), env.me());
}

void TestTovinClientCommands::pendingCheck()
{
    Env env;
    connectClient(env);
    // Fresh connection: ask for the pending list.
    env.server.send(Protocol::cmdPendingCheck, {});
    QVERIFY(env.server.waitForPackets(Protocol::cmdAskPendingList, 1));
    QCOMPARE(env.server.receivedWith(Protocol::cmdAskPendingList)[0].payload, QByteArray());

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // 61 and 59 minutes lie on either side of the one-hour limit, which leaves a minute for the
    // test itself to run.
    const QByteArray old = txRecord({txOut(env.me(), address(1), 100, now - 61 * 60 * 1000)});
    const QByteArray fresh = txRecord({txOut(env.me(), address(1), 200, now - 59 * 60 * 1000)});
    // Two records back to back in one payload; both must be read.
    env.server.send(Protocol::cmdPendingList, old + fresh);
    QVERIFY(barrier(env));
    // Pending records are stored under floor 2147483647, the largest signed 32-bit number, and
    // already count towards the balance: 100 + 200.
    QCOMPARE(env.count("SELECT count(*) FROM Record WHERE floor = 2147483647"), 2);
    QCOMPARE(env.client->balance(), 300);

    // After a pending list on this connection: unconfirmed rows older than an hour go.
    env.server.send(Protocol::cmdPendingCheck, {});
    QVERIFY(barrier(env));
    // Still the one request from the start: with a list already received, the check cleans up and
    // does not ask again.
    QCOMPARE(env.server.countOf(Protocol::cmdAskPendingList), 1);
    QCOMPARE(env.count("SELECT count(*) FROM Record"), 1);
    QVERIFY(env.db->recordDao().getRecord(outputId(fresh, 0)));
    // The balance follows the removal: 300 less the expired 100.
    QCOMPARE(env.client->balance(), 200);

    // A new connection forgets the pending list.
    env.server.dropClient();
    // The query of the first connection was cleared by connectClient(), so this one comes from the
    // reconnect.
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 1));
    env.server.send(Protocol::cmdPendingCheck, {});
    // The received packets were not cleared in between, so 2 is the earlier request plus the new
    // one.
    QVERIFY(env.server.waitForPackets(Protocol::cmdAskPendingList, 2));
}

void TestTovinClientCommands::dropTopFloor()
{
    Env env;
    Chain chain;
    chain.addFloor();
    chain.addFloor();
    auto& client = env.makeClient();
    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 1));
    env.server.clearReceived();

    // At floor 0 nothing happens.
    env.server.send(Protocol::cmdDropTopFloor, {});
    // The answer shows that the command has been handled, so no query will follow from it.
    QVERIFY(barrier(env));
    QCOMPARE(env.server.countOf(Protocol::cmdQueryNext), 0);
    QCOMPARE(client.currentFloor(), 0);

    env.server.send(Protocol::cmdBlockBundle, chain.bundle(1, 2));
    // The client asks for more once the bundle is applied, so this query also tells that both
    // floors are stored.
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 1));
    QCOMPARE(client.currentFloor(), 2);
    env.server.send(Protocol::cmdDropTopFloor, {});
    QVERIFY(env.server.waitForPackets(Protocol::cmdQueryNext, 2));
    // Index 1 is the query after the drop; index 0 followed the bundle. It names floor 1, the new
    // top.
    QCOMPARE(env.server.receivedWith(Protocol::cmdQueryNext)[1].payload, be32(1) + chain.hashOf(1));
    QCOMPARE(client.currentFloor(), 1);
    // The time goes back to that of floor 1 as well. The chain counts in seconds and the client in
    // milliseconds.
    QCOMPARE(client.floorTime(), chain.timeOf(1) * 1000);
}

void TestTovinClientCommands::uploadAnswers_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("224") << 224;
    QTest::newRow("225") << 225;
    QTest::newRow("227") << 227;
}

void TestTovinClientCommands::uploadAnswers()
{
    QFETCH(int, answer);
    Env env;
    auto& client = env.makeClient();
    DartItem first;
    first.stamp = 1;
    // A queued item holds the complete packet, header included; the server's list of received
    // packets shows just the payload.
    first.content = PacketProtocol::makeHeader(193, "one") + QByteArray("one");
    DartItem second;
    second.stamp = 2;
    second.content = PacketProtocol::makeHeader(193, "two") + QByteArray("two");
    const qint64 firstUid = env.db->dartDao().insert(first);
    env.db->dartDao().insert(second);

    // No upload sent yet: the answer deletes nothing.
    QVERIFY(client.processPacket(quint8(answer), {}));
    QCOMPARE(env.count("SELECT count(*) FROM Dart"), 2);

    client.start();
    QVERIFY(env.server.waitForPackets(Protocol::cmdTransaction, 1));
    // The item inserted first is the first to be sent.
    QCOMPARE(env.server.receivedWith(Protocol::cmdTransaction)[0].payload, QByteArray("one"));
    env.server.send(quint8(answer), "ignored");
    // Each of the three answers settles the upload just sent, whatever its payload says, so only
    // that item is deleted.
    QTRY_COMPARE(env.count("SELECT count(*) FROM Dart"), 1);
    // Tells which of the two went: the item left must not be the first.
    QVERIFY(env.db->dartDao().pickOneItem()->uid != firstUid);
    // The next item goes out after the deletion, at a moment the test cannot know, so this is
    // polled. The check for an empty list protects last().
    QTRY_VERIFY(!env.server.receivedWith(Protocol::cmdTransaction).isEmpty()
                && env.server.receivedWith(Protocol::cmdTransaction).last().payload == "two");
}

void TestTovinClientCommands::ignoredCommands_data()
{
    QTest::addColumn<int>("cmd");
    // The temporary holding the row's name lives until the end of the statement, and newRow keeps
    // its own copy.
    for (int c : {192, 195, 197, 161, 0, 255})
        QTest::newRow(QByteArray::number(c).constData()) << c;
}

void TestTovinClientCommands::ignoredCommands()
{
    QFETCH(int, cmd);
    Env env;
    connectClient(env);
    QSignalSpy data(env.client.get(), &TovinClient::onDataChanged);
    QSignalSpy floors(env.client.get(), &TovinClient::onFloorChanged);
    // Some payload is sent along, so that a command is ignored together with its data and the
    // packet behind it is still read correctly.
    env.server.send(quint8(cmd), zeros(36));
    QVERIFY(barrier(env));
    QCOMPARE(env.server.received().size(), 1); // the barrier's answer only
    // Ignoring also means that the connection stays open.
    QCOMPARE(env.server.connectionCount(), 1);
    QCOMPARE(data.size(), 0);
    QCOMPARE(floors.size(), 0);
}

// The main it defines runs a QCoreApplication, enough for the sockets' event loop without a GUI.
// The moc include below belongs to the Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(TestTovinClientCommands)
#include "tst_tovin_client_commands.moc"
