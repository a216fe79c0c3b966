// The ledger applier on its own, without a client or a socket: what each kind of packet writes
// is announced as changed, and nothing else is.

#include "support/sync_test_env.h"

#include "core/ledger/ledger_applier.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <functional>

using namespace sync_chain;
using sync_test::Env;

namespace {

QByteArray me()
{
    static const QByteArray address = fixtures::accountA().addressHash;
    return address;
}

struct World
{
    Env env;
    LedgerApplier ledger{*env.db};
    Chain chain;
    // Floor 1 pays the user 300 from address 1; its output is what the cases spend or undo.
    QByteArray pay = txRecord({txOut(me(), address(1), 300, 1)});

    World()
    {
        ledger.setMyAddress(me());
        chain.addFloor(pay);
    }
    bool feedFloor1() { return ledger._processBlockBundle(chain.bundle(1, 1)); }
};

} // namespace

class TestLedgerApplier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changesNameWhatWasWritten_data();
    void changesNameWhatWasWritten();
    void bundleInSlices();
    void writesAreTalliedByThread();
};

using Step = std::function<void(World&)>;
Q_DECLARE_METATYPE(Step)

void TestLedgerApplier::changesNameWhatWasWritten_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("floors");
    QTest::addColumn<bool>("records");
    QTest::addColumn<bool>("contacts");
    // Which outputs of floor 1's transaction (by index) the change must name.
    QTest::addColumn<bool>("namesFloor1Output");

    QTest::newRow("floor with an output to the user")
        << Step([](World& w) { QVERIFY(w.feedFloor1()); }) << true << true << true << true;
    QTest::newRow("pending spend of the user's output") << Step([](World& w) {
        w.ledger.applyTransaction(txRecord({txIn(outputId(w.pay, 0)), txOut(address(2), me(), 290, 2)}),
                                  Protocol::unconfirmedFloor);
    }) << false << true << false << true;
    QTest::newRow("transaction that is not the user's") << Step([](World& w) {
        w.ledger.applyTransaction(txRecord({txOut(address(3), address(4), 5, 3)}), Protocol::unconfirmedFloor);
    }) << false << false << false << false;
    QTest::newRow("a contact's key") << Step([](World& w) {
        w.ledger.storePublicKey(fixtures::accountB().publicKeyX509);
    }) << false << false << true << false;
    QTest::newRow("top floor undone") << Step([](World& w) { w.ledger._removeTopFloor(); }) << true << true << false
                                      << true;
}

void TestLedgerApplier::changesNameWhatWasWritten()
{
    QFETCH(Step, step);
    QFETCH(bool, floors);
    QFETCH(bool, records);
    QFETCH(bool, contacts);
    QFETCH(bool, namesFloor1Output);

    World w;
    // Every case but the first starts from floor 1 stored, its changes already taken.
    if (QByteArray(QTest::currentDataTag()) != "floor with an output to the user") {
        QVERIFY(w.feedFloor1());
        QVERIFY(w.ledger.takeChanges().anyChange());
        w.ledger.clearDirty(); // as the client does when the next packet begins
    }
    step(w);
    const LedgerUpdate changes = w.ledger.takeChanges();
    QCOMPARE(changes.floorsChanged, floors);
    QCOMPARE(changes.recordsChanged, records);
    QCOMPARE(changes.contactsChanged, contacts);
    QCOMPARE(changes.recordIds.contains(outputId(w.pay, 0)), namesFloor1Output);
    QCOMPARE(w.ledger.dirty(), records || contacts);
    // Taken once: the next take is empty.
    QVERIFY(!w.ledger.takeChanges().anyChange());
}

// A bundle applied slice by slice ends exactly where the whole bundle does.
void TestLedgerApplier::bundleInSlices()
{
    World w;
    for (int i = 0; i < 30; ++i)
        w.chain.addFloor(txRecord({txOut(me(), address(1), 10 + i, 100 + i)}));
    QSignalSpy floors(&w.ledger, &LedgerApplier::currentFloorChanged);
    LedgerApplier::BundleRun run{w.chain.bundle(1, 31), 0, false};
    int slices = 0;
    LedgerApplier::BundleStep step = LedgerApplier::BundleStep::yield;
    while (step == LedgerApplier::BundleStep::yield) {
        step = w.ledger.continueBundle(run, true, 0); // a zero slice yields after every block
        ++slices;
    }
    QCOMPARE(step, LedgerApplier::BundleStep::success);
    QCOMPARE(slices, 31);
    QCOMPARE(w.ledger.currentFloor(), 31);
    QCOMPARE(floors.size(), 31);
    QCOMPARE(w.env.db->recordDao().getBalance(), 300 + (10 + 39) * 30 / 2);
    QCOMPARE(w.ledger.takeChanges().recordIds.size(), 31);
}

void TestLedgerApplier::writesAreTalliedByThread()
{
    World w;
    QVERIFY(w.ledger.writesByThread().isEmpty());
    QVERIFY(w.feedFloor1());
    w.ledger._removeTopFloor();
    const QHash<QThread*, qint64> writes = w.ledger.writesByThread();
    QCOMPARE(writes.keys(), QList<QThread*>{QThread::currentThread()});
    QVERIFY(writes.value(QThread::currentThread()) >= 2);
}

QTEST_GUILESS_MAIN(TestLedgerApplier)
#include "tst_ledger_applier.moc"
