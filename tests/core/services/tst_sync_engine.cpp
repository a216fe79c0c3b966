// The sync engine on its worker thread against the loopback fake server: ledger processing and
// sends run there, and the UI thread only receives what changed.

#include "support/send_outcomes.h"
#include "support/sync_test_env.h"

#include "core/services/sync_engine.h"
#include "core/services/send_queue.h"
#include "core/models/tx_record.h"
#include "core/database/send_queue_dao.h"
#include "core/network/tovin_client.h"
#include "core/platform/plain_key_protection.h"
#include "core/state/app_context.h"
#include "core/state/sync_status.h"
#include "core/state/wallet_provider.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <atomic>

using namespace sync_chain;
using sync_test::Env;

class TestSyncEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void catchUpWritesOnlyOnTheEngineThread();
    void sendsReportBackOnTheCallersThread();
    void contextCatchUpReachesTheUiThread();
    void aPaymentAskedForMidBundleIsBuiltAfterIt();
    void aRefusalFollowedByTheLandingIsOneDelivery();
    void aBuiltSendLeavesWithoutWaitingForTheTransmitCycle();
    void anUploadIsWrittenMillisecondsAfterItsBuild();
};

namespace {

// A chain whose every floor pays the user 1 unit; the server answers each query with the next
// 20 floors up to the top.
struct CatchUp
{
    Chain chain;
    int top;

    CatchUp(Env& env, int floors, qint64 value = 1) : top(floors)
    {
        for (int f = 1; f <= floors; ++f)
            chain.addFloor(txRecord({txOut(env.me(), address(1), value, f)}));
        env.server.setHandler([this](FakeServer& s, const FakeServer::Received& r) {
            if (r.cmd != Protocol::cmdQueryNext)
                return;
            const int floor = qFromBigEndian<qint32>(r.payload.constData());
            if (floor < top)
                s.send(Protocol::cmdBlockBundle, chain.bundle(floor + 1, qMin(top, floor + 20)));
        });
    }
};

TovinClientConfig engineConfig(Env& env)
{
    auto config = sync_test::fastConfig(env.server.endpoint());
    config.publishIntervalMs = 100; // publications are coalesced, as in the program
    config.bundleSliceMs = 2;
    return config;
}

} // namespace

void TestSyncEngine::catchUpWritesOnlyOnTheEngineThread()
{
    Env env;
    CatchUp catchUp(env, 300);
    SyncEngine engine(env.db->path(), *env.security, engineConfig(env));
    SyncStatus status(engine);

    QList<QThread*> deliveredOn;
    QSet<QByteArray> namedRows;
    connect(&engine, &SyncEngine::onDataChanged, this, [&](const LedgerUpdate& update) {
        deliveredOn.append(QThread::currentThread());
        namedRows.unite(update.recordIds);
    });
    // Handed over in bursts, every message still arrives once, on this thread.
    int messages = 0;
    int messagesElsewhere = 0;
    connect(&engine, &SyncEngine::onNewMessage, this, [&](const NewMessageNotification& note) {
        ++messages;
        if (QThread::currentThread() != thread() || note.senderAddress != address(1))
            ++messagesElsewhere;
    });
    engine.start();
    QTRY_COMPARE_WITH_TIMEOUT(status.currentFloor(), 300, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(status.balance(), 300, 2000);
    QCOMPARE(status.payableBalance(), 295);
    QTRY_VERIFY(status.running());
    QCOMPARE(status.statusName(), QStringLiteral("connected"));

    // Every ledger write was made on the engine thread, none on this (the UI) thread.
    const QHash<QThread*, qint64> writes = engine.ledgerWritesByThread();
    QCOMPARE(writes.keys(), QList<QThread*>{engine.engineThread()});
    QVERIFY(engine.engineThread() != QThread::currentThread());
    QVERIFY(writes.value(engine.engineThread()) >= 300);
    QTRY_COMPARE(messages, 300);
    QCOMPARE(messagesElsewhere, 0);

    // What changed reached this thread only, and named every row the catch-up stored.
    QVERIFY(!deliveredOn.isEmpty());
    QCOMPARE(deliveredOn.count(QThread::currentThread()), deliveredOn.size());
    for (int f = 1; f <= 300; ++f)
        QVERIFY2(namedRows.contains(outputId(catchUp.chain.dataOf(f), 0)), qPrintable(QString::number(f)));
    // This thread's own connection reads what the engine committed.
    QCOMPARE(env.db->recordDao().getBalance(), 300);
    QCOMPARE(env.db->hashDao().getMaxFloor(), 300);
    engine.dispose();
    QCOMPARE(engine.ledgerWritesByThread().size(), 0);
}

void TestSyncEngine::sendsReportBackOnTheCallersThread()
{
    Env env;
    // Forty floors of one dollar each: the early ones are payable.
    CatchUp catchUp(env, 40, 1'000'000'000);
    SyncEngine engine(env.db->path(), *env.security, engineConfig(env));
    SyncStatus status(engine);
    engine.start();
    QTRY_COMPARE_WITH_TIMEOUT(status.currentFloor(), 40, 10000);
    // The queue builds once this connection's server has said where the chain is.
    QVERIFY(env.server.send(Protocol::cmdFloorAnnouncement, announcement(40, catchUp.chain.hashOf(39))));
    QTRY_COMPARE_WITH_TIMEOUT(status.announcedFloor(), 40, 10000);

    ContactModel self;
    self.address = env.me();
    self.publickey = env.account->publicKeyX509;

    struct Outcome
    {
        bool arrived = false;
        SendOutcome error;
        QThread* thread = nullptr;
    };
    auto expect = [this](Outcome& outcome) {
        return [this, &outcome](const SendOutcome& error) {
            Q_UNUSED(this);
            outcome = Outcome{true, error, QThread::currentThread()};
        };
    };
    Outcome empty;
    Outcome queued;
    engine.requestTextMessage(self, QString(), this, expect(empty));
    engine.requestTextMessage(self, QStringLiteral("note to self"), this, expect(queued));
    QVERIFY(!empty.arrived && !queued.arrived); // the calls return before the sends ran
    QTRY_VERIFY(queued.arrived);
    QVERIFY(empty.arrived);
    QCOMPARE(empty.error, refused(SendRefusal::emptyText));
    QCOMPARE(queued.error, std::nullopt);
    QCOMPARE(queued.thread, QThread::currentThread());
    // Queued by the engine and uploaded by its transmit loop.
    QVERIFY(env.server.waitForPackets(Protocol::cmdTransaction, 1, 5000));

    // An object that asked and is gone gets no call.
    Outcome late;
    auto* asker = new QObject;
    engine.requestPayment(100'000'000, self, 1, asker, expect(late));
    delete asker;
    Outcome after;
    engine.requestTextMessage(self, QString(), this, expect(after));
    QTRY_VERIFY(after.arrived);
    // A pause, not a wait: an answer to the gone asker would show by now.
    QTest::qWait(20);
    QVERIFY(!late.arrived);
}

// The program's wiring: the context's engine runs the catch-up, its status and the wallet list
// on this (the UI) thread follow it through their own connection.
void TestSyncEngine::contextCatchUpReachesTheUiThread()
{
    Env env;
    CatchUp catchUp(env, 120);
    AppContext::Options options;
    options.protection = std::make_unique<PlainKeyProtection>();
    options.client = engineConfig(env);
    AppContext context(*env.db, *env.prefs, std::move(options));
    const WalletProvider& wallet = context.walletProvider();
    context.init(); // the account is there: the engine starts its client

    const SyncStatus& status = context.syncStatus();
    QTRY_COMPARE_WITH_TIMEOUT(status.currentFloor(), 120, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(wallet.count(), 120, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(wallet.availableBalance(), 115, 2000);
    QCOMPARE(wallet.totalBalance(), 120);
    QCOMPARE(wallet.currentFloor(), 120);
    QCOMPARE(status.balance(), 120);
    QCOMPARE(status.payableBalance(), 115);

    const QHash<QThread*, qint64> writes = context.syncEngine().ledgerWritesByThread();
    QCOMPARE(writes.keys(), QList<QThread*>{context.syncEngine().engineThread()});
    QVERIFY(!writes.contains(QThread::currentThread()));
    QVERIFY(writes.value(context.syncEngine().engineThread()) >= 120);
}

// A long bundle is applied in slices, and the engine's thread serves other work between them.
// A payment asked for then must not be built from the floors stored so far: a later floor of
// the same bundle spends the record it would take (the account on another device) and gives
// change back. It is built once the whole bundle is stored, from that change.
void TestSyncEngine::aPaymentAskedForMidBundleIsBuiltAfterIt()
{
    Env env;
    constexpr qint64 dollar = 1'000'000'000;
    constexpr int before = 20;
    constexpr int bundled = 30'000;
    constexpr int spentAt = before + 29'000;
    Chain chain;
    const QByteArray gift = txRecord({txOut(env.me(), address(1), 2 * dollar, 1)});
    chain.addFloor(gift);
    for (int f = 2; f <= before; ++f)
        chain.addFloor();
    // The other device's send: spends the gift, pays someone, returns the change.
    const QByteArray elsewhere = txRecord({txIn(outputId(gift, 0)), txOut(address(2), env.me(), dollar / 10, 5),
                                           txOut(env.me(), env.me(), dollar + dollar / 2, 5, 1)});
    // Every other floor pays the user a unit, so the bundle takes a while to store.
    for (int f = before + 1; f <= before + bundled; ++f)
        chain.addFloor(f == spentAt ? elsewhere : txRecord({txOut(env.me(), address(1), 1, f)}));
    int served = before;
    env.server.setHandler([&](FakeServer& s, const FakeServer::Received& r) {
        if (r.cmd != Protocol::cmdQueryNext)
            return;
        const int floor = qFromBigEndian<qint32>(r.payload.constData());
        if (floor < served)
            s.send(Protocol::cmdBlockBundle, chain.bundle(floor + 1, served));
    });
    TovinClientConfig config = engineConfig(env);
    config.bundleSliceMs = 1;
    SyncEngine engine(env.db->path(), *env.security, config);
    SyncStatus status(engine);
    engine.start();
    QTRY_COMPARE_WITH_TIMEOUT(status.currentFloor(), before, 10000);

    // The payment is asked for while the bundle is being stored, at floor 1,000 of it: it
    // reaches the engine's thread between two slices, as a click in the window would.
    TovinClient* client = nullptr;
    engine.runBlocking([&client](TovinClient& c, MessageService&, AppDatabase&) { client = &c; });
    ContactModel payee;
    payee.address = address(3);
    std::optional<SendOutcome> answer;
    std::atomic<qint64> askedAt{0};
    connect(
        client, &TovinClient::currentFloorChanged, client,
        [&] {
            if (askedAt != 0 || client->currentFloor() < before + 1000)
                return;
            askedAt = client->currentFloor();
            engine.requestPayment(dollar / 5, payee, 1, this, [&answer](const SendOutcome& e) { answer = e; });
        },
        Qt::DirectConnection);
    // The server's chain grows by the whole bundle at once.
    served = before + bundled;
    QVERIFY(env.server.send(Protocol::cmdFloorAnnouncement, announcement(served, chain.hashOf(served - 1))));
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);
    QVERIFY(askedAt > 0 && askedAt < spentAt);
    QCOMPARE(*answer, std::nullopt);
    QCOMPARE(status.currentFloor(), qint64(served));

    QVERIFY(env.server.waitForPackets(Protocol::cmdTransaction, 1, 5000));
    const QByteArray upload = env.server.receivedWith(Protocol::cmdTransaction).first().payload;
    const QByteArray change = outputId(elsewhere, 1); // outputs are numbered among themselves
    QVERIFY2(upload.contains(change), "the payment does not spend the change");
    QVERIFY2(!upload.contains(outputId(gift, 0)), "the payment spends the gift the bundle spent");
}

// The server leaves the first copy of an upload unanswered; the client writes a second copy
// after its answer period; the server answers 227, then 224, and puts the transaction in a
// floor. The refusal is no verdict: the send is delivered once, by its one transaction, and
// nothing is built again.
void TestSyncEngine::aRefusalFollowedByTheLandingIsOneDelivery()
{
    Env env;
    constexpr qint64 dollar = 1'000'000'000;
    Chain chain;
    chain.addFloor(txRecord({txOut(env.me(), address(1), dollar, 1)}));
    for (int f = 2; f <= 20; ++f)
        chain.addFloor();
    int copies = 0;
    env.server.setHandler([&](FakeServer& s, const FakeServer::Received& r) {
        if (r.cmd == Protocol::cmdQueryNext) {
            const int floor = qFromBigEndian<qint32>(r.payload.constData());
            if (floor < chain.top())
                s.send(Protocol::cmdBlockBundle, chain.bundle(floor + 1, chain.top()));
        } else if (r.cmd == Protocol::cmdTransaction && ++copies == 2) {
            s.send(Protocol::cmdUploadUnspendable, {});
            s.send(Protocol::cmdUploadAccepted, {});
            chain.addFloor(r.payload);
            s.send(Protocol::cmdFloorAnnouncement, announcement(chain.top(), chain.hashOf(chain.top() - 1)));
        }
    });
    SyncEngine engine(env.db->path(), *env.security, engineConfig(env));
    SyncStatus status(engine);
    engine.start();
    QTRY_COMPARE_WITH_TIMEOUT(status.currentFloor(), 20, 10000);
    QVERIFY(env.server.send(Protocol::cmdFloorAnnouncement, announcement(20, chain.hashOf(19))));
    QTRY_COMPARE_WITH_TIMEOUT(status.announcedFloor(), 20, 10000);

    ContactModel self;
    self.address = env.me();
    self.publickey = env.account->publicKeyX509;
    SendOutcome error = refused(SendRefusal::busy, QStringLiteral("not asked"));
    engine.runBlockingOnQueue([&](SendQueue& q) { error = q.enqueueText(self, QStringLiteral("once")); });
    QCOMPARE(error, std::nullopt);
    auto item = [&] { return env.db->sendQueueDao().items(false).value(0); };
    QTRY_COMPARE_WITH_TIMEOUT(item().state, SendItem::State::confirmed, 15000);
    QCOMPARE(env.db->sendQueueDao().items(false).size(), 1);
    QCOMPARE(copies, 2);
    QSet<QByteArray> transactions;
    for (const FakeServer::Received& r : env.server.receivedWith(Protocol::cmdTransaction))
        transactions.insert(TxRecord::transactionId(r.payload));
    QCOMPARE(transactions.size(), 1);
    QTest::qWait(300); // a second build would be on its way to the server by now
    QCOMPARE(env.server.receivedWith(Protocol::cmdTransaction).size(), 2);
    QCOMPARE(env.count("SELECT count(*) FROM Dart"), 0);
}

// The transmit cycle runs once a minute here: a text that reaches the server at all did not
// wait for it.
void TestSyncEngine::aBuiltSendLeavesWithoutWaitingForTheTransmitCycle()
{
    Env env;
    CatchUp catchUp(env, 20, 1'000'000'000);
    TovinClientConfig config = engineConfig(env);
    config.transmitPeriodMs = 60'000;
    SyncEngine engine(env.db->path(), *env.security, config);
    SyncStatus status(engine);
    engine.start();
    QTRY_COMPARE_WITH_TIMEOUT(status.currentFloor(), 20, 10000);
    QVERIFY(env.server.send(Protocol::cmdFloorAnnouncement, announcement(20, catchUp.chain.hashOf(19))));
    QTRY_COMPARE_WITH_TIMEOUT(status.announcedFloor(), 20, 10000);
    ContactModel self;
    self.address = env.me();
    self.publickey = env.account->publicKeyX509;
    for (int i = 0; i < 2; ++i) {
        SendOutcome error = refused(SendRefusal::busy, QStringLiteral("not asked"));
        engine.runBlockingOnQueue([&](SendQueue& q) { error = q.enqueueText(self, QStringLiteral("now")); });
        QCOMPARE(error, std::nullopt);
        // The second goes once the first has its answer.
        QVERIFY(env.server.waitForPackets(Protocol::cmdTransaction, i + 1, 10000));
        QVERIFY(env.server.send(Protocol::cmdUploadAccepted, {}));
    }
}

void TestSyncEngine::anUploadIsWrittenMillisecondsAfterItsBuild()
{
    // With the program's one-second transmit cycle, the server receives each upload a few
    // milliseconds after the send returned from its build. An upload that waited for the cycle
    // would arrive 0-1000 ms later; six in a row all within the bound by chance: about 1 in 4,000.
    Env env;
    CatchUp catchUp(env, 20, 1'000'000'000);
    TovinClientConfig config = engineConfig(env);
    config.transmitPeriodMs = 1000;
    SyncEngine engine(env.db->path(), *env.security, config);
    SyncStatus status(engine);
    engine.start();
    QTRY_COMPARE_WITH_TIMEOUT(status.currentFloor(), 20, 10000);
    QVERIFY(env.server.send(Protocol::cmdFloorAnnouncement, announcement(20, catchUp.chain.hashOf(19))));
    QTRY_COMPARE_WITH_TIMEOUT(status.announcedFloor(), 20, 10000);
    ContactModel self;
    self.address = env.me();
    self.publickey = env.account->publicKeyX509;
    constexpr qint64 boundMs = 250;
    QList<qint64> delays;
    QStringList shown;
    for (int i = 0; i < 6; ++i) {
        SendOutcome error = refused(SendRefusal::busy, QStringLiteral("not asked"));
        engine.runBlockingOnQueue([&](SendQueue& q) { error = q.enqueueText(self, QStringLiteral("now")); });
        const qint64 built = QDateTime::currentMSecsSinceEpoch() - env.server.startedAtMs();
        QCOMPARE(error, std::nullopt);
        QVERIFY(env.server.waitForPackets(Protocol::cmdTransaction, i + 1, 10000));
        delays << env.server.receivedWith(Protocol::cmdTransaction).at(i).atMs - built;
        shown << QString::number(delays.last());
        QVERIFY(env.server.send(Protocol::cmdUploadAccepted, {}));
    }
    const qint64 worst = *std::max_element(delays.cbegin(), delays.cend());
    QVERIFY2(worst <= boundMs, qPrintable("ms from build to receipt: " + shown.join(' ')));
}

QTEST_GUILESS_MAIN(TestSyncEngine)
#include "tst_sync_engine.moc"
