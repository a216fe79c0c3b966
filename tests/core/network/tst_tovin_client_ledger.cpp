// Floors, transactions and the user's ledger: what the client stores for each bundle and record.

#include "support/sync_test_env.h"

#include "core/crypto/base58.h"
#include "core/network/packet_protocol.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <limits>

using namespace sync_chain;
using sync_test::Env;

namespace {

// The stored texts below print this as 2147483647, so an unconfirmed record's floor, or the used
// of an unconfirmed spend, is larger than the number of a floor in these chains.
const qint64 unconfirmed = Protocol::unconfirmedFloor;

// The receiver the client under test keeps outputs for. An output to another address leaves no
// row, so a test that wants a record must pay to this one.
QByteArray me()
{
    static const QByteArray address = fixtures::accountA().addressHash;
    return address;
}

// Reads the store anew on each call and returns a copy: a result taken before a packet does not
// follow later changes. It is empty when the row is absent, so check that first where the row may
// be gone.
std::optional<RecordModel> row(Env& env, const QByteArray& txid) { return env.db->recordDao().getRecord(txid); }

// Feeds floors from..to of the chain as one bundle; true when it was processed.
bool feed(TovinClient& client, const Chain& chain, int from, int to)
{
    // True does not mean that the floors were stored: a bundle that does not link to the current
    // top is refused and still answers true. Pass from = currentFloor + 1, and check currentFloor
    // where it matters.
    return client.processPacket(Protocol::cmdBlockBundle, chain.bundle(from, to));
}

} // namespace

// Each test builds its own Env, so no rows or floors pass from one to the next. Packets go
// straight into processPacket, and the store and the signals are checked as soon as it returns,
// without waiting. A slot ending in _data supplies the rows for the slot of the same name.
class TestTovinClientLedger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bundle_data();
    void bundle();
    void floorTimeInMilliseconds();
    void unconfirmedThenConfirmedOutput();
    void outputNotForTheUser();
    void newSenderBecomesContact();
    void knownSenderNotification();
    void noNotification_data();
    void noNotification();
    void reservationCountdown();
    void reservationWaitsForItsUpload_data();
    void reservationWaitsForItsUpload();
    void spendUnconfirmedThenConfirmed();
    void confirmedSpendNotReplacedByUnconfirmed();
    void revokeAndRespendAtFloor130();
    void removeTopFloorAtOneAndZero();
    void outputSpentByTheOutboxComesBackReserved();
    void undecodableInputBeforeValidOne();
    void oneRefreshPerPacket();
    void pendingListWalk();
    void balanceBeyond64Bits();
    void everyPublicationCarriesTheWalletState();
};

// Every row starts from floor 0 with one record already stored and reserved with 10. So records is
// 1 plus the outputs the bundle added, and reserved is 10 less the floors whose countdown ran.
void TestTovinClientLedger::bundle_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("processed");   // processPacket's answer (false: the connection ends)
    QTest::addColumn<int>("floor");        // currentFloor afterwards
    QTest::addColumn<int>("floorSignals"); // onFloorChanged from the bundle
    QTest::addColumn<int>("records");      // Record rows afterwards (the user's outputs)
    QTest::addColumn<qint64>("reserved");  // used of a row reserved with 10 before the bundle

    Chain chain;
    // Kept apart because the hand-built variants of floor 1 below reuse the same data with a wrong
    // link or a wrong length.
    const QByteArray pay = txRecord({txOut(me(), address(1), 500, 1000)});
    chain.addFloor(pay);
    chain.addFloor(txRecord({txOut(me(), address(1), 700, 2000)}));
    const QByteArray b1 = chain.bundle(1, 1);
    // Hash, number, data and time are those of the real floor 2; only the previous hash differs,
    // so nothing but the broken link can cause the refusal.
    const QByteArray wrongSecond = block(sha256("not floor 1"), chain.hashOf(2), 2, chain.dataOf(2), chain.timeOf(2));

    // Two floors add two outputs (1 + 2 = 3 rows) and count the reservation down twice (10 - 2 =
    // 8), yet the whole bundle gives a single floor signal.
    QTest::newRow("from 0: floors 1 and 2") << chain.bundle(1, 2) << true << 2 << 1 << 3 << qint64(8);
    QTest::newRow("first block is floor 2: refused") << chain.bundle(2, 2) << true << 0 << 0 << 1 << qint64(10);
    // At floor 0 the accepted previous hash is 32 zero bytes, as the rows further down use; any
    // other value leaves the store untouched.
    QTest::newRow("floor 1 with a wrong previous hash: refused")
        << block(sha256("x"), chain.hashOf(1), 1, pay, chain.timeOf(1)) << true << 0 << 0 << 1 << qint64(10);
    // Blocks are applied one by one, not as a unit: floor 1 stays with its output (2 rows) and its
    // countdown (9). Because the walk broke off at the second block, there is no floor signal
    // although currentFloor moved.
    QTest::newRow("second block with a wrong previous hash: first stays")
        << (b1 + wrongSecond) << true << 1 << 0 << 2 << qint64(9);
    // 79 bytes are too few for a block header. The outcome is that of a refused second block:
    // floor 1 stays, without a signal.
    QTest::newRow("incomplete next header: first stays")
        << (b1 + QByteArray(79, 'h')) << true << 1 << 0 << 2 << qint64(9);
    // The length claims one byte more than the payload holds. The floor is still stored and
    // counted down (9), but its output is not (1 row), and the floor signal is given.
    QTest::newRow("data past the end: floor without its records")
        << block(zeros(32), chain.hashOf(1), 1, pay, chain.timeOf(1), qint32(pay.size() + 1)) << true << 1 << 1 << 1
        << qint64(9);
    // The row for floor 1 is written before the length is rejected, and the countdown comes after
    // it: currentFloor is 1 while the reservation still stands at 10. This is the one case here
    // where processPacket answers false.
    QTest::newRow("negative data length: floor stays, packet fails")
        << block(zeros(32), chain.hashOf(1), 1, {}, chain.timeOf(1), qint32(-1)) << false << 1 << 0 << 1 << qint64(10);
    // A bundle without blocks changes no row but still gives the floor signal, so a listener must
    // not take that signal as proof of a new floor.
    QTest::newRow("empty payload: success") << QByteArray() << true << 0 << 1 << 1 << qint64(10);
}

void TestTovinClientLedger::bundle()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, processed);
    QFETCH(int, floor);
    QFETCH(int, floorSignals);
    QFETCH(int, records);
    QFETCH(qint64, reserved);
    Env env;
    auto& client = env.makeClient();
    // A row of the user's, reserved by a spend not seen yet.
    const QByteArray earlier = txRecord({txOut(me(), address(2), 50, 10)});
    // Arrives outside a floor, so the record is unconfirmed and the chain is still at 0 when the
    // bundle comes.
    QVERIFY(client.processPacket(Protocol::cmdTransaction, earlier));
    // Written straight to the store, past the client, whose sums do not take it in until a packet
    // makes it compute them again. A used above 0 takes the 50 out of the balance, hence the 0
    // below.
    env.db->recordDao().setUsedWithoutCondition(outputId(earlier, 0), 10, "\n# used=10");
    QVERIFY(client.processPacket(Protocol::cmdPublicKey, "k")); // any refresh of the sums
    QCOMPARE(client.balance(), 0);

    // Created after the preparation, so that only signals of the bundle itself are counted.
    QSignalSpy floors(&client, &TovinClient::onFloorChanged);
    QCOMPARE(client.processPacket(Protocol::cmdBlockBundle, payload), processed);
    QCOMPARE(client.currentFloor(), floor);
    // Row count and highest floor both equal to currentFloor mean that the stored floors run from
    // 1 to the top without a gap.
    QCOMPARE(env.count("SELECT count(*) FROM Hash"), floor);
    QCOMPARE(env.db->hashDao().getMaxFloor(), floor);
    QCOMPARE(floors.size(), floorSignals);
    QCOMPARE(env.count("SELECT count(*) FROM Record"), records);
    QCOMPARE(row(env, outputId(earlier, 0))->used, reserved);
    // The sums always match the store, also after a refusal.
    QCOMPARE(client.balance(), env.db->recordDao().getBalance());
}

void TestTovinClientLedger::floorTimeInMilliseconds()
{
    Env env;
    auto& client = env.makeClient();
    // A block carries its time in seconds; the client keeps milliseconds, in memory and in the
    // store alike: 1700000000 becomes 1700000000000.
    QVERIFY(client.processPacket(Protocol::cmdBlockBundle, block(zeros(32), sha256("f1"), 1, {}, 1700000000)));
    QCOMPARE(client.floorTime(), 1700000000000);
    QCOMPARE(env.db->hashDao().getTime(1), 1700000000000);
    QCOMPARE(*env.db->hashDao().getHash(1), sha256("f1"));
}

// The same output is seen twice, first on its own and then inside floor 120. The second sighting
// must update the existing row, and the value must count once in the balance.
void TestTovinClientLedger::unconfirmedThenConfirmedOutput()
{
    Env env;
    auto& client = env.makeClient();
    QSignalSpy messages(&client, &TovinClient::onNewMessage);
    const QByteArray tx = txRecord({txOut(me(), address(1), 1000, 77, 0, "cipher", QByteArray("note"))});
    QVERIFY(client.processPacket(Protocol::cmdTransaction, tx));
    auto r = row(env, outputId(tx, 0));
    QVERIFY(r);
    QCOMPARE(r->floor, unconfirmed);
    QCOMPARE(r->used, 0);
    // The test column is a running log: later steps append to it, so comparing the whole text also
    // checks which steps ran and in what order.
    QCOMPARE(*r->test, QStringLiteral("# floor=2147483647 used=0"));
    QCOMPARE(*r->encrypted, QByteArray("cipher"));
    QCOMPARE(*r->text, QByteArray("note"));
    QCOMPARE(client.balance(), 1000);
    // An unconfirmed output counts in the balance at once but cannot be spent yet.
    QCOMPARE(client.payableBalance(), 0);

    Chain chain;
    // Only floor 120 carries the transaction; the empty floors around it just move the top, so the
    // depth rule can be checked on both sides of its limit.
    for (int f = 1; f <= 124; ++f)
        chain.addFloor(f == 120 ? tx : QByteArray());
    QVERIFY(feed(client, chain, 1, 124));
    r = row(env, outputId(tx, 0));
    QCOMPARE(r->floor, 120);
    // One row with both histories: the floor was changed in place from 2147483647 to 120, then the
    // confirmed sighting added its own line.
    QCOMPARE(*r->test,
             QStringLiteral("# floor=2147483647 used=0\n# update floor from 2147483647 to 120"
                            "\n# floor=120"));
    QCOMPARE(client.payableBalance(), 0); // floor 124: not yet 5 below
    chain.addFloor();
    QVERIFY(feed(client, chain, 125, 125));
    // An output becomes payable when its floor is at least 5 below the top: 125 - 5 = 120 passes,
    // while 124 - 5 = 119 did not.
    QCOMPARE(client.payableBalance(), 1000);
    QCOMPARE(client.balance(), 1000);
    QCOMPARE(messages.size(), 2); // once unconfirmed, once in its floor
    // Only the first is a new message for the user.
    QVERIFY(messages[0][0].value<NewMessageNotification>().firstSighting);
    QVERIFY(!messages[1][0].value<NewMessageNotification>().firstSighting);
}

// The receiver decides. A new sender gets no contact either, and since nothing was stored the
// lists are not told to refresh.
void TestTovinClientLedger::outputNotForTheUser()
{
    Env env;
    auto& client = env.makeClient();
    QSignalSpy messages(&client, &TovinClient::onNewMessage);
    QSignalSpy data(&client, &TovinClient::onDataChanged);
    QVERIFY(client.processPacket(Protocol::cmdTransaction, txRecord({txOut(address(5), address(1), 1000, 77)})));
    QCOMPARE(env.count("SELECT count(*) FROM Record"), 0);
    QCOMPARE(env.count("SELECT count(*) FROM Contact"), 0);
    QCOMPARE(messages.size(), 0);
    QCOMPARE(data.size(), 0);
}

// A first payment from an unknown address creates the contact from the output alone: its lasttime
// is the output's stamp (123456), and there is no tag and no public key yet.
void TestTovinClientLedger::newSenderBecomesContact()
{
    Env env;
    auto& client = env.makeClient();
    QSignalSpy messages(&client, &TovinClient::onNewMessage);
    const QByteArray sender = address(7);
    QVERIFY(client.processPacket(Protocol::cmdTransaction, txRecord({txOut(me(), sender, 1000, 123456)})));
    const auto contact = env.db->contactDao().getContact(sender);
    QVERIFY(contact);
    QCOMPARE(contact->importance, 2);
    QCOMPARE(contact->icon, 0);
    QCOMPARE(contact->tag, QString());
    QCOMPARE(contact->lasttime, 123456);
    QCOMPARE(contact->stamp, 0);
    QVERIFY(!contact->publickey);
    QCOMPARE(messages.size(), 1);
    const auto n = messages[0][0].value<NewMessageNotification>();
    // Without a tag the notification names the sender by four characters of the encoded address,
    // skipping the first two.
    QCOMPARE(n.senderName, Base58::encodeWithCheck(sender).mid(2, 4));
    QCOMPARE(n.senderName.size(), 4);
    QCOMPARE(n.importance, 2);
    QCOMPARE(n.icon, 0);
    QVERIFY(!n.notifyText);
}

// An existing contact keeps what the user set: the output only moves lasttime from 10 to 999, and
// the notification takes name, icon, importance and text from the stored contact.
void TestTovinClientLedger::knownSenderNotification()
{
    Env env;
    auto& client = env.makeClient();
    ContactModel bob;
    bob.address = address(8);
    bob.stamp = 5;
    bob.tag = "Bob";
    bob.icon = 3;
    bob.importance = 1;
    bob.notifyText = QStringLiteral("ping");
    bob.lasttime = 10;
    env.db->contactDao().insertOrReplace(bob);
    QSignalSpy messages(&client, &TovinClient::onNewMessage);
    QVERIFY(client.processPacket(Protocol::cmdTransaction, txRecord({txOut(me(), bob.address, 1, 999)})));
    QCOMPARE(env.db->contactDao().getContact(bob.address)->lasttime, 999);
    QCOMPARE(env.db->contactDao().getContact(bob.address)->tag, QStringLiteral("Bob"));
    QCOMPARE(messages.size(), 1);
    const auto n = messages[0][0].value<NewMessageNotification>();
    QCOMPARE(n.senderName, QStringLiteral("Bob"));
    QCOMPARE(n.icon, 3);
    QCOMPARE(n.importance, 1);
    QCOMPARE(n.notifyText, std::optional<QString>(QStringLiteral("ping")));
}

// All these outputs are stored but announce nothing. Keeping the contact up to date is a separate
// matter: it happens for a silent output too, except when the sender is all zeros.
void TestTovinClientLedger::noNotification_data()
{
    QTest::addColumn<int>("sender"); // 0: 32 zero bytes, -1: the user, else address(n)
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("contactTouched");
    QTest::newRow("change output") << 3 << 1 << true;
    QTest::newRow("odd direction 3") << 3 << 3 << true;
    QTest::newRow("sender is the user") << -1 << 0 << true;
    QTest::newRow("sender is 32 zero bytes") << 0 << 0 << false;
}

void TestTovinClientLedger::noNotification()
{
    QFETCH(int, sender);
    QFETCH(int, direction);
    QFETCH(bool, contactTouched);
    Env env;
    auto& client = env.makeClient();
    // Turns the table's number into an address: 0 gives zeros, -1 the user, 3 gives address(3).
    const QByteArray from = sender == 0 ? zeros(32) : sender < 0 ? me() : address(sender);
    QSignalSpy messages(&client, &TovinClient::onNewMessage);
    const QByteArray tx = txRecord({txOut(me(), from, 5, 4242, quint8(direction))});
    QVERIFY(client.processPacket(Protocol::cmdTransaction, tx));
    QVERIFY(row(env, outputId(tx, 0)));
    // The direction is stored as received, even a value such as 3 that gives no notification.
    QCOMPARE(row(env, outputId(tx, 0))->direction, direction);
    QCOMPARE(messages.size(), 0);
    const auto contact = env.db->contactDao().getContact(from);
    QCOMPARE(contact.has_value(), contactTouched);
    // The row with the zero sender has no contact to look into; for the others lasttime must be
    // the output's stamp.
    if (contact)
        QCOMPARE(contact->lasttime, 4242);
    QCOMPARE(env.count("SELECT count(*) FROM Contact"), contactTouched ? 1 : 0);
}

// Each stored floor takes 1 from a reservation until it reaches 0, which makes the record payable
// again. This frees records whose spend never shows up in a floor.
void TestTovinClientLedger::reservationCountdown()
{
    Env env;
    auto& client = env.makeClient();
    Chain chain;
    const QByteArray tx = txRecord({txOut(me(), address(1), 300, 1)});
    chain.addFloor(tx);
    QVERIFY(feed(client, chain, 1, 1));
    env.db->recordDao().setUsedWithoutCondition(outputId(tx, 0), 10, "\n# used=10");
    for (int i = 0; i < 12; ++i)
        chain.addFloor();
    // Floors 2, 3 and 4 are three steps: 10 - 3 = 7, and each leaves its own line in the log.
    QVERIFY(feed(client, chain, 2, 4));
    auto r = row(env, outputId(tx, 0));
    QCOMPARE(r->used, 7);
    QCOMPARE(*r->test,
             QStringLiteral("# floor=1 used=0\n# used=10\n# used-- at floor 2"
                            "\n# used-- at floor 3\n# used-- at floor 4"));
    QCOMPARE(client.payableBalance(), 0);
    // Seven more floors bring 7 down to 0. At floor 11 the output of floor 1 is also deep enough,
    // so the release shows at once in the payable sum.
    QVERIFY(feed(client, chain, 5, 11));
    QCOMPARE(row(env, outputId(tx, 0))->used, 0);
    QCOMPARE(client.payableBalance(), 300);
    QVERIFY(feed(client, chain, 12, 13)); // no further countdown below 0
    QCOMPARE(row(env, outputId(tx, 0))->used, 0);
}

// A record spent by an upload still in the outbox stays reserved on its last floor of the
// countdown: freeing it before the spend reached the server would let the next send spend it a
// second time. Every other reservation counts down as usual, and an upload queued longer ago
// than the hold bound keeps nothing.
void TestTovinClientLedger::reservationWaitsForItsUpload_data()
{
    QTest::addColumn<qint64>("queuedAgoMs");
    QTest::addColumn<qint64>("spentWhileQueued"); // used of the upload's record after 12 floors
    // Twelve floors are two more than the reservation of 10 needs, so a record without a hold is
    // at 0 by then, while a held one has stopped at 1.
    QTest::newRow("young upload holds its record") << qint64(60'000) << qint64(1);
    // One millisecond more than an hour.
    QTest::newRow("upload past the bound holds nothing") << qint64(3'600'001) << qint64(0);
}

void TestTovinClientLedger::reservationWaitsForItsUpload()
{
    QFETCH(qint64, queuedAgoMs);
    QFETCH(qint64, spentWhileQueued);
    Env env;
    // The clock stands still, so the age of the queued upload is exactly the table's value however
    // long the test runs.
    const qint64 now = 1'800'000'000'000;
    auto config = sync_test::fastConfig(env.server.endpoint());
    config.clock = [now] { return now; };
    auto& client = env.makeClient(config);
    Chain chain;
    // Two outputs with the same reservation, of which the upload spends only the first; the second
    // shows that the hold goes by record and does not stop the countdown as a whole.
    const QByteArray tx = txRecord({txOut(me(), address(1), 300, 1), txOut(me(), address(1), 500, 2)});
    chain.addFloor(tx);
    QVERIFY(feed(client, chain, 1, 1));
    const QByteArray spent = outputId(tx, 0);
    const QByteArray other = outputId(tx, 1); // reserved too (a spend released by a fork)
    env.db->recordDao().setUsedWithoutCondition(spent, 10, "\n# used=10");
    env.db->recordDao().setUsedWithoutCondition(other, 10, "\n# used=10");
    const QByteArray upload = txRecord({txIn(spent), txOut(address(2), me(), 200, 3)});
    DartItem queued;
    queued.stamp = now - queuedAgoMs;
    // The outbox holds whole packets, header first. The client has to read the inputs out of this
    // content to know which records the upload spends.
    queued.content = PacketProtocol::makeHeader(Protocol::cmdTransaction, upload) + upload;
    const qint64 uid = env.db->dartDao().insert(queued);
    QVERIFY(uid > 0);
    // Makes floors 2 to 16, enough for the twelve fed now and the one after the upload is gone.
    for (int i = 0; i < 15; ++i)
        chain.addFloor();
    QVERIFY(feed(client, chain, 2, 13));
    QCOMPARE(row(env, spent)->used, spentWhileQueued);
    QCOMPARE(row(env, other)->used, 0);
    // While the first record (300) is held only the second is payable: 500. Without the hold both
    // are: 300 + 500 = 800.
    QCOMPARE(client.payableBalance(), spentWhileQueued ? 500 : 800);

    env.db->dartDao().remove(uid); // the server answered
    // The hold is looked up again at each floor: with the outbox row gone, the next floor takes
    // the last step from 1 to 0.
    QVERIFY(feed(client, chain, 14, 14));
    QCOMPARE(row(env, spent)->used, 0);
    QCOMPARE(client.payableBalance(), 800);
}

// A spend takes effect as soon as it is seen. Used first holds the unconfirmed floor, which
// already empties the balance, and is then replaced by the real floor 2.
void TestTovinClientLedger::spendUnconfirmedThenConfirmed()
{
    Env env;
    auto& client = env.makeClient();
    Chain chain;
    const QByteArray pay = txRecord({txOut(me(), address(1), 300, 1)});
    chain.addFloor(pay);
    QVERIFY(feed(client, chain, 1, 1));
    const QByteArray spend = txRecord({txIn(outputId(pay, 0)), txOut(address(2), me(), 300, 2)});
    QVERIFY(client.processPacket(Protocol::cmdTransaction, spend));
    auto r = row(env, outputId(pay, 0));
    QCOMPARE(r->used, unconfirmed);
    // usedby names the spending transaction and the position of the input in it.
    QCOMPARE(*r->usedby, spendMarker(spend, 0));
    QCOMPARE(client.balance(), 0);
    chain.addFloor(spend);
    QVERIFY(feed(client, chain, 2, 2));
    r = row(env, outputId(pay, 0));
    QCOMPARE(r->used, 2);
    QVERIFY(r->test->endsWith("\n# used=2147483647\n# used=2"));
}

// The reverse order: a spend already confirmed in floor 2 arrives again on its own. Writing it as
// unconfirmed would turn used from 2 into 2147483647 and lose the floor of the spend.
void TestTovinClientLedger::confirmedSpendNotReplacedByUnconfirmed()
{
    Env env;
    auto& client = env.makeClient();
    Chain chain;
    const QByteArray pay = txRecord({txOut(me(), address(1), 300, 1)});
    const QByteArray spend = txRecord({txIn(outputId(pay, 0))});
    chain.addFloor(pay);
    chain.addFloor(spend);
    QVERIFY(feed(client, chain, 1, 2));
    QCOMPARE(row(env, outputId(pay, 0))->used, 2);
    QVERIFY(client.processPacket(Protocol::cmdTransaction, spend));
    QCOMPARE(row(env, outputId(pay, 0))->used, 2);
    QCOMPARE(*row(env, outputId(pay, 0))->usedby, spendMarker(spend, 0));
}

void TestTovinClientLedger::revokeAndRespendAtFloor130()
{
    Env env;
    auto& client = env.makeClient();
    Chain chain;
    const QByteArray at100 = txRecord({txOut(me(), address(1), 400, 100)});
    const QByteArray at110 = txRecord({txOut(me(), address(1), 600, 110)});
    // The user's own transaction: spends both, pays a contact, keeps the change.
    const QByteArray mine = txRecord({txIn(outputId(at100, 0)), txIn(outputId(at110, 0)),
                                      txOut(address(1), me(), 200, 130), txOut(me(), address(1), 790, 131, 1)});
    for (int f = 1; f <= 130; ++f)
        chain.addFloor(f == 100 ? at100 : f == 110 ? at110 : f == 130 ? mine : QByteArray());
    QVERIFY(feed(client, chain, 1, 130));
    QCOMPARE(row(env, outputId(at100, 0))->used, 130);
    QCOMPARE(*row(env, outputId(at110, 0))->usedby, spendMarker(mine, 1));
    QVERIFY(row(env, outputId(mine, 1)));
    // Both inputs (400 + 600) are spent and the 200 went to the contact, so only the change of 790
    // is left.
    QCOMPARE(client.balance(), 790);

    QSignalSpy floors(&client, &TovinClient::onFloorChanged);
    QVERIFY(client.processPacket(Protocol::cmdDropTopFloor, {}));
    QCOMPARE(client.currentFloor(), 129);
    // The time falls back together with the floor, to that of floor 129, converted from seconds.
    QCOMPARE(client.floorTime(), chain.timeOf(129) * 1000);
    QCOMPARE(floors.size(), 1);
    // The released spends stay reserved, so nothing spends them again before the replacement
    // floors arrive; the countdown frees them if the spend never comes back.
    for (const QByteArray& tx : {at100, at110}) {
        const auto r = row(env, outputId(tx, 0));
        QCOMPARE(r->used, RecordDao::reservationFloors);
        QVERIFY(!r->usedby);
        QVERIFY(r->test->endsWith("\n# revoke F=130"));
    }
    // What floor 130 brought in is deleted, while what it spent is kept and changed: the change
    // output goes, the two older rows stay.
    QVERIFY(!row(env, outputId(mine, 1)));
    QCOMPARE(env.count("SELECT count(*) FROM Hash WHERE floor = 130"), 0);
    // The older records are back but reserved, and a reserved record does not count in the
    // balance; the change is gone. So the sum is 0, not 1000.
    QCOMPARE(client.balance(), 0);
    QVERIFY(env.db->recordDao().getPayable(client.currentFloor()).isEmpty());

    // The same transaction in the new floor 130 spends them again.
    Chain other = chain;
    other.truncate(129);
    // The salt gives the new floor 130 another hash than the one undone, as in a real fork, though
    // it holds the same transaction.
    other.setSalt("other");
    other.addFloor(mine);
    QVERIFY(feed(client, other, 130, 130));
    QCOMPARE(client.currentFloor(), 130);
    // A reservation does not stand in the way of a confirmed spend: used goes from the reservation
    // to 130, and the marker is set again.
    QCOMPARE(row(env, outputId(at100, 0))->used, 130);
    QCOMPARE(*row(env, outputId(at100, 0))->usedby, spendMarker(mine, 0));
    QCOMPARE(row(env, outputId(at110, 0))->used, 130);
    QCOMPARE(client.balance(), 790);
}

// The change of the user's transaction is spent by the next send, still in the outbox; a fork
// undoes the change's floor (deleting the row and its reservation) and the replacement floor
// brings it back. It must come back reserved, or the next payment chooses it a second time.
void TestTovinClientLedger::outputSpentByTheOutboxComesBackReserved()
{
    Env env;
    const qint64 now = 1'800'000'000'000;
    auto config = sync_test::fastConfig(env.server.endpoint());
    config.clock = [now] { return now; };
    auto& client = env.makeClient(config);
    Chain chain;
    const QByteArray gift = txRecord({txOut(me(), address(1), 900, 1)});
    // Output 0 pays the contact, output 1 is the 790 of change that the queued send will spend.
    const QByteArray mine =
        txRecord({txIn(outputId(gift, 0)), txOut(address(1), me(), 100, 2), txOut(me(), me(), 790, 3, 1)});
    chain.addFloor(gift);
    for (int f = 2; f <= 10; ++f)
        chain.addFloor(f == 10 ? mine : QByteArray());
    QVERIFY(feed(client, chain, 1, 10));
    const QByteArray change = outputId(mine, 1);
    QVERIFY(row(env, change));

    // The next send spends the change and waits in the outbox.
    const QByteArray next = txRecord({txIn(change), txOut(address(1), me(), 100, 4)});
    DartItem queued;
    // One second old, so the upload is recent enough to hold its records.
    queued.stamp = now - 1000;
    queued.content = PacketProtocol::makeHeader(Protocol::cmdTransaction, next) + next;
    QVERIFY(env.db->dartDao().insert(queued) > 0);
    // Stands in for the reservation a send makes. It lives in the row itself and so is lost when
    // the floor is undone; after that only the outbox still knows of the spend.
    env.db->recordDao().setUsedWithoutCondition(change, 10, "\n# used=10");

    QVERIFY(client.processPacket(Protocol::cmdDropTopFloor, {}));
    QVERIFY(!row(env, change));
    Chain other = chain;
    other.truncate(9);
    other.setSalt("other");
    other.addFloor(mine);
    // Six more floors put the top at 16, so the change in floor 10 has passed the depth of 5 (16 -
    // 5 = 11). From here on only its reservation can keep it from being payable.
    for (int i = 0; i < 6; ++i)
        other.addFloor();
    QVERIFY(feed(client, other, 10, 16));
    const auto back = row(env, change);
    QVERIFY(back);
    QVERIFY2(back->used > 0, qPrintable(back->test.value_or(QString())));
    for (const Payment& p : env.db->recordDao().getPayable(client.currentFloor()))
        QVERIFY(p.txid != change);
}

// Undoing floor 1 must lead back to the empty state, with floor, time and sums at 0 and the record
// gone. Undoing at floor 0 must do nothing and still count as a processed packet.
void TestTovinClientLedger::removeTopFloorAtOneAndZero()
{
    Env env;
    auto& client = env.makeClient();
    Chain chain;
    chain.addFloor(txRecord({txOut(me(), address(1), 300, 1)}));
    QVERIFY(feed(client, chain, 1, 1));
    QCOMPARE(client.balance(), 300);
    QVERIFY(client.processPacket(Protocol::cmdDropTopFloor, QByteArray()));
    QCOMPARE(client.currentFloor(), 0);
    QCOMPARE(client.floorTime(), 0);
    QCOMPARE(client.balance(), 0);
    QCOMPARE(env.count("SELECT count(*) FROM Record"), 0);
    QSignalSpy floors(&client, &TovinClient::onFloorChanged);
    // The ledger has its own floor signal besides the client's, and it too must stay silent when
    // there is no floor to undo.
    QSignalSpy ledgerFloors(&client.ledger(), &LedgerApplier::currentFloorChanged);
    client.ledger()._removeTopFloor();
    QVERIFY(client.processPacket(Protocol::cmdDropTopFloor, QByteArray()));
    QCOMPARE(client.currentFloor(), 0);
    QCOMPARE(floors.size(), 0);
    QCOMPARE(ledgerFloors.size(), 0);
    // Nothing was noted as changed either, so the two calls at floor 0 give no reason to publish.
    QVERIFY(!client.ledger().takeChanges().anyChange());
}

void TestTovinClientLedger::undecodableInputBeforeValidOne()
{
    Env env;
    auto& client = env.makeClient();
    const QByteArray pay = txRecord({txOut(me(), address(1), 300, 1)});
    QVERIFY(client.processPacket(Protocol::cmdTransaction, pay));
    const QByteArray broken = subRecord(3, QByteArray(20, 'b')); // shorter than an input
    const QByteArray spend = txRecord({broken, subRecord(7, "other"), txIn(outputId(pay, 0))});
    QVERIFY(client.processPacket(Protocol::cmdTransaction, spend));
    // The broken input still takes number 0, whereas the type-7 part is not counted, so the valid
    // input is number 1. Skipping the broken one in the count would store a marker pointing at the
    // wrong input.
    QCOMPARE(*row(env, outputId(pay, 0))->usedby, spendMarker(spend, 1));
}

// Lists and sums are refreshed once for a whole packet, however many records it touches; messages
// are still given one for each new output.
void TestTovinClientLedger::oneRefreshPerPacket()
{
    Env env;
    auto& client = env.makeClient();
    Chain chain;
    QByteArray first;
    QList<QByteArray> outs;
    // 60 outputs of 10 from three senders; the stamps keep the outputs of one sender distinct.
    for (int i = 0; i < 60; ++i)
        outs << txOut(me(), address(1 + i % 3), 10, 1000 + i);
    first = txRecord(outs);
    chain.addFloor(first);
    QList<QByteArray> spends;
    for (int i = 0; i < 20; ++i)
        spends << txIn(outputId(first, quint32(i)));
    chain.addFloor(txRecord(spends));
    QSignalSpy data(&client, &TovinClient::onDataChanged);
    QSignalSpy balance(&client, &TovinClient::balanceChanged);
    QSignalSpy messages(&client, &TovinClient::onNewMessage);
    QVERIFY(feed(client, chain, 1, 2));
    QCOMPARE(data.size(), 1);
    QCOMPARE(balance.size(), 1);
    QCOMPARE(messages.size(), 60);
    // 60 outputs make 600, and floor 2 spends 20 of them: 600 - 200 = 400.
    QCOMPARE(client.balance(), 400);
}

void TestTovinClientLedger::pendingListWalk()
{
    Env env;
    auto& client = env.makeClient();
    const QByteArray a = txRecord({txOut(me(), address(1), 1, 1)});
    const QByteArray b = txRecord({txOut(me(), address(1), 2, 2)});
    // Type-9 entries are passed over; a record running past the end is not processed.
    const QByteArray payload = a + subRecord(9, "skip") + b + a.left(a.size() - 1);
    QVERIFY(client.processPacket(Protocol::cmdPendingList, payload));
    QCOMPARE(env.count("SELECT count(*) FROM Record"), 2);
    // Found behind the skipped entry, so the walk goes on past a type it does not handle. Records
    // from this list are stored as unconfirmed.
    QCOMPARE(row(env, outputId(b, 0))->floor, unconfirmed);
    // A negative length ends the walk; what came before stays.
    const QByteArray c = txRecord({txOut(me(), address(1), 4, 3)});
    // The middle part is type 1 with a length of -1. The last output is whole but lies behind it
    // and is not reached: the balance becomes 1 + 2 + 4 = 7, not 15.
    QVERIFY(
        client.processPacket(Protocol::cmdPendingList,
                             c + QByteArray("\x01\xff\xff\xff\xff", 5) + txRecord({txOut(me(), address(1), 8, 4)})));
    QCOMPARE(env.count("SELECT count(*) FROM Record"), 3);
    QCOMPARE(client.balance(), 7);
}

void TestTovinClientLedger::balanceBeyond64Bits()
{
    Env env;
    auto& client = env.makeClient();
    const qint64 max = std::numeric_limits<qint64>::max();
    QVERIFY(client.processPacket(Protocol::cmdTransaction, txRecord({txOut(me(), address(1), max, 1)})));
    QCOMPARE(client.balance(), max);
    // A second such output makes the sum overflow: the packet is still processed and the
    // balance shown clamped, and later packets keep working.
    QVERIFY(client.processPacket(Protocol::cmdTransaction, txRecord({txOut(me(), address(1), max, 2)})));
    QCOMPARE(env.count("SELECT count(*) FROM Record"), 2);
    QCOMPARE(client.balance(), max);
    // Three times -max brings the true total to 2 max - 3 max = -max, which fits again. The exact
    // value shows, so the clamp applied to the earlier result and was not carried into later sums.
    QVERIFY(client.processPacket(Protocol::cmdTransaction,
                                 txRecord({txOut(me(), address(1), -max, 3), txOut(me(), address(1), -max, 4),
                                           txOut(me(), address(1), -max, 5)})));
    QCOMPARE(client.balance(), -max);
    QCOMPARE(env.count("SELECT count(*) FROM Record"), 5);
}

// Whatever makes the client publish (a run starting, a floor stored, the top floor undone, a send
// reserving records), the update carries the state after it, the wallet list's row count
// included: a list shown with a count missing would count again on the UI thread.
void TestTovinClientLedger::everyPublicationCarriesTheWalletState()
{
    Env env;
    auto& client = env.makeClient();
    Chain chain;
    // Adds one floor with the given number of outputs and feeds it at once. The stamps include the
    // chain's top, so outputs of different floors differ. A failed check in here leaves only the
    // lambda, not the test.
    auto payFloor = [&](int outputs) {
        QList<QByteArray> outs;
        for (int i = 0; i < outputs; ++i)
            outs << txOut(me(), address(1), 10, 2000 + chain.top() * 10 + i);
        const int floor = chain.addFloor(txRecord(outs));
        QVERIFY(feed(client, chain, floor, floor));
    };
    struct Step
    {
        const char* name;
        std::function<void()> run;
        // The total expected after the step, not the rows it adds.
        qint64 rows;
    };
    // The order matters, since each step builds on the state left by the one before: 3 rows, 3 + 1
    // = 4, back to 3 once the floor with one output is undone, then two steps that change no rows.
    const QList<Step> steps = {
        {"floor stored", [&] { payFloor(3); }, 3},
        {"second floor stored", [&] { payFloor(1); }, 4},
        {"top floor undone",
         [&] {
             QVERIFY(client.processPacket(Protocol::cmdDropTopFloor, QByteArray()));
             // Keeps the local chain level with the client, so that a further floor would link to
             // the client's top.
             chain.truncate(chain.top() - 1);
         },
         3},
        {"local records changed", [&] { client.publishLocalRecordChanges(); }, 3},
        {"run started", [&] { client.start(); }, 3},
    };
    for (const Step& step : steps) {
        // A new spy for each step, so an update published earlier cannot pass for this one. If a
        // step publishes more than once, the last update counts.
        QSignalSpy published(&client, &TovinClient::onDataChanged);
        step.run();
        QVERIFY2(!published.isEmpty(), step.name);
        const auto update = published.constLast().at(0).value<LedgerUpdate>();
        QVERIFY2(update.currentFloor == client.currentFloor(), step.name);
        // Each output is worth 10, so the balance follows from the rows: 30, 40, then 30 again.
        QVERIFY2(update.balance == client.balance() && update.balance == 10 * step.rows, step.name);
        QVERIFY2(update.payableBalance == client.payableBalance(), step.name);
        QVERIFY2(update.walletCount == step.rows,
                 qPrintable(QStringLiteral("%1: %2 rows published, %3 held")
                                .arg(QLatin1String(step.name))
                                .arg(update.walletCount)
                                .arg(step.rows)));
        // The published count must also match what the store itself counts at that floor.
        QCOMPARE(env.db->recordDao().countForWallet(update.currentFloor), step.rows);
    }
}

// Runs the tests under a QCoreApplication: there is an event loop but no need for a display.
QTEST_GUILESS_MAIN(TestTovinClientLedger)
#include "tst_tovin_client_ledger.moc"
