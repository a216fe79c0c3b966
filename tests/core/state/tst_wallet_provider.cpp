// The wallet list model: which records count in the total and available balances, their status
// at the current floor, the row texts, and coalesced reloads on floor and data changes.

#include "core/crypto/base58.h"
#include "core/database/record_dao.h"
#include "core/ledger/ledger_update.h"
#include "core/state/wallet_provider.h"
#include "support/state_test_env.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using state_test::Env;

// The status column in statusAndBalances_data and its QFETCH go through QVariant, so the enum has
// to be a known metatype first.
Q_DECLARE_METATYPE(UtxoStatus)

namespace {

const QByteArray kSelf = state_test::accountAddressHash();
// A 32-byte address: 31 bytes of 0x21 and a closing 0x05. rowTexts relies on its Base58 text
// differing from that of kSelf in the four characters it compares.
const QByteArray kOther = QByteArray(31, '\x21') + '\x05';

// Builds a record received by the user from kOther. The id is one byte repeated 36 times, so tests
// can rebuild it from the same char. The default value reads as "1.00" in the formatted balances;
// direction keeps the model's own default.
RecordModel record(char id, qint64 floor, qint64 used, std::optional<QByteArray> usedby, qint64 value = 1'000'000'000,
                   qint64 stamp = 1000)
{
    RecordModel r;
    r.txid = QByteArray(36, id);
    r.floor = floor;
    r.used = used;
    r.usedby = std::move(usedby);
    r.recipient = kSelf;
    r.sender = kOther;
    r.stamp = stamp;
    r.value = value;
    return r;
}

// Emits the two signals that newFloorReclassifies connects to scheduleReload, so the test can fire
// a burst without a network client.
class FloorSignals : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void onFloorChanged();
    void onDataChanged();
};

} // namespace

class TestWalletProvider : public QObject
{
    Q_OBJECT

    std::unique_ptr<Env> env;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<QAbstractItemModelTester> tester;
    // The lambda set in makeWallet reads this member when the wallet loads. Assigning to it
    // changes nothing by itself: a test has to cause a reload afterwards.
    qint64 floor = 100;

    // Tester attached before the model has data; the first load runs on the next event-loop turn.
    void makeWallet()
    {
        wallet = std::make_unique<WalletProvider>(*env->db);
        tester = std::make_unique<QAbstractItemModelTester>(wallet.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        wallet->setCurrentFloorSource([this] { return floor; });
        // Attaching the spy this late misses nothing, because the load waits for the event loop,
        // which first runs inside wait().
        QSignalSpy loaded(wallet.get(), &WalletProvider::walletChanged);
        QVERIFY(loaded.wait(1000));
        QCOMPARE(loaded.size(), 1); // the constructor's load and the source's reload were one
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so records never carry over.
    // The floor is set back too, since the test object lives on and some tests move it.
    void init()
    {
        env = std::make_unique<Env>();
        env->db->database();
        floor = 100;
    }
    void cleanup()
    {
        // Users go before what they use: the tester watches the wallet, and the wallet was built
        // on the database in env.
        tester.reset();
        wallet.reset();
        env.reset();
    }

    void noRecords()
    {
        makeWallet();
        QCOMPARE(wallet->rowCount(), 0);
        QCOMPARE(wallet->totalBalanceFormatted(), QStringLiteral("0.00"));
        QCOMPARE(wallet->availableBalanceFormatted(), QStringLiteral("0.00"));
        QCOMPARE(wallet->currentFloor(), 100);
    }

    // Rows are judged at floor 100. Age is looked at first: under 5 floors gives
    // pendingConfirmation even for a reserved or spent record. After that, a nonzero used without
    // usedby is a pending spend, and with usedby it is spent. The total takes unused records of
    // any age, the available balance just the confirmed ones.
    void statusAndBalances_data()
    {
        QTest::addColumn<qint64>("recordFloor");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<QByteArray>("usedby"); // empty = NULL
        QTest::addColumn<UtxoStatus>("status");
        QTest::addColumn<bool>("inTotal");
        QTest::addColumn<bool>("inAvailable");

        const QByteArray spender(36, '\x09');
        using S = UtxoStatus;
        QTest::newRow("f-4 unspent: total only")
            << qint64(96) << qint64(0) << QByteArray() << S::pendingConfirmation << true << false;
        // 100 - 95 = 5 floors is the first age that counts as confirmed; the row above, at 96, is
        // 4 floors old and still waits.
        QTest::newRow("f-5 unspent: both") << qint64(95) << qint64(0) << QByteArray() << S::confirmed << true << true;
        // With this floor number the age comes out far below zero, which must read as young and
        // not as an error or as deep.
        QTest::newRow("not yet in a floor")
            << qint64(2147483647) << qint64(0) << QByteArray() << S::pendingConfirmation << true << false;
        QTest::newRow("pending spend") << qint64(50) << qint64(10) << QByteArray() << S::pendingSpend << false << false;
        QTest::newRow("pending spend, young")
            << qint64(97) << qint64(10) << QByteArray() << S::pendingConfirmation << false << false;
        // While usedby is NULL, used is a countdown and not a floor number. At 1 the reservation
        // still holds, so the money must not come back into the balances yet.
        QTest::newRow("pending spend counting down")
            << qint64(50) << qint64(1) << QByteArray() << S::pendingSpend << false << false;
        QTest::newRow("spent at 90") << qint64(50) << qint64(90) << spender << S::spent << false << false;
        // 100 - 61 = 39 floors since the spend, the last distance at which a spent record stays in
        // the list.
        QTest::newRow("spent at 61 still listed") << qint64(50) << qint64(61) << spender << S::spent << false << false;
        QTest::newRow("spent, young") << qint64(99) << qint64(100) << spender << S::pendingConfirmation << false
                                      << false;
    }
    void statusAndBalances()
    {
        QFETCH(qint64, recordFloor);
        QFETCH(qint64, used);
        QFETCH(QByteArray, usedby);
        QFETCH(UtxoStatus, status);
        QFETCH(bool, inTotal);
        QFETCH(bool, inAvailable);

        // A confirmed record beside it shows the sums add up rather than just being set.
        env->db->recordDao().insert(record('\x01', 10, 0, std::nullopt, 2'000'000'000, 500));
        // The column cannot hold an optional, so an empty array is turned back into NULL here.
        // Stamp 900 against 500 puts this record in row 0.
        env->db->recordDao().insert(record(
            '\x02', recordFloor, used, usedby.isEmpty() ? std::nullopt : std::optional(usedby), 1'000'000'000, 900));
        makeWallet();

        QCOMPARE(wallet->rowCount(), 2);
        QCOMPARE(wallet->items().at(0).record.txid, QByteArray(36, '\x02')); // newest stamp first
        QCOMPARE(wallet->items().at(0).status, status);
        QCOMPARE(wallet->items().at(1).status, UtxoStatus::confirmed);
        // With the first row of data, 2'000'000'000 + 1'000'000'000 gives a total of "3.00", while
        // the available sum stays at 2'000'000'000.
        QCOMPARE(wallet->totalBalance(), qint64(2'000'000'000) + (inTotal ? 1'000'000'000 : 0));
        QCOMPARE(wallet->availableBalance(), qint64(2'000'000'000) + (inAvailable ? 1'000'000'000 : 0));
        QCOMPARE(wallet->totalBalanceFormatted(), inTotal ? QStringLiteral("3.00") : QStringLiteral("2.00"));

        const QModelIndex row = wallet->index(0);
        // Roles are looked up by name, as a view's delegate refers to them, so renaming one breaks
        // the test and not just the screen.
        QCOMPARE(wallet->data(row, wallet->roleNames().key("statusName")).toString(), UtxoItemView::statusName(status));
        QCOMPARE(wallet->data(row, wallet->roleNames().key("status")).toInt(), static_cast<int>(status));
    }

    // Records spent more than 40 floors ago are no longer listed.
    void oldSpendsLeaveTheList()
    {
        // At floor 100 a spend at 60 is exactly 40 floors back and is already gone; the one at 61
        // is 39 back and stays.
        env->db->recordDao().insert(record('\x01', 10, 60, QByteArray(36, '\x09')));
        env->db->recordDao().insert(record('\x02', 10, 61, QByteArray(36, '\x08')));
        makeWallet();
        QCOMPARE(wallet->rowCount(), 1);
        QCOMPARE(wallet->items().at(0).record.used, 61);
    }

    // The other party of every row is its sender column: for the user's own change that is the
    // contact the transaction went to (the recipient is always the user).
    void rowTexts_data()
    {
        QTest::addColumn<QByteArray>("txid");
        QTest::addColumn<qint64>("direction");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("shortTxid");
        QTest::addColumn<bool>("isChange");
        QTest::addColumn<QString>("amountText");

        // 8 + 24 + 4 = 36 bytes. The middle is filled with 0x55 so that the short text, made of
        // the first and last four bytes, shows if it was cut in the wrong place.
        QByteArray id36 = QByteArray::fromHex("0123456789abcdef");
        id36 += QByteArray(24, '\x55');
        id36 += QByteArray::fromHex("fedcba98");
        // 5'000'000 is 0.005, which two decimals could not show properly, so four are expected;
        // 10'000'000 below is 0.01 and gets two.
        QTest::newRow("36-byte id, received")
            << id36 << qint64(0) << qint64(5'000'000) << "01234567...fedcba98" << false << "0.0050";
        // Four bytes are enough for the shortened form, so the same four stand on both sides of
        // the dots. One byte less and the id is shown whole.
        QTest::newRow("4-byte id, change") << QByteArray::fromHex("a1b2c3d4") << qint64(1) << qint64(1'234'567'890)
                                           << "a1b2c3d4...a1b2c3d4" << true << "1.23";
        QTest::newRow("3-byte id shown whole")
            << QByteArray::fromHex("0a0b0c") << qint64(2) << qint64(10'000'000) << "0a0b0c" << false << "0.01";
        // 3 is binary 11, so bit 0 is set and the row is change; 2 in the row above is binary 10
        // and is not. Comparing direction with 1 would fail here.
        QTest::newRow("only bit 0 of direction counts")
            << QByteArray::fromHex("ff") << qint64(3) << qint64(0) << "ff" << true << "0.00";
    }
    void rowTexts()
    {
        QFETCH(QByteArray, txid);
        QFETCH(qint64, direction);
        QFETCH(qint64, value);
        QFETCH(QString, shortTxid);
        QFETCH(bool, isChange);
        QFETCH(QString, amountText);

        RecordModel r = record('\x00', 10, 0, std::nullopt, value);
        // The id given to record() was a placeholder; the row's own id, which may be shorter than
        // 36 bytes, takes its place before the insert.
        r.txid = txid;
        r.direction = direction;
        env->db->recordDao().insert(r);
        makeWallet();

        QCOMPARE(wallet->rowCount(), 1);
        const UtxoItemView& view = wallet->items().at(0);
        QCOMPARE(view.shortTxid, shortTxid);
        QCOMPARE(view.amountText, amountText);
        // The counterpart text is four characters of the checked Base58 address, starting at index
        // 2.
        const QString other = Base58::encodeWithCheck(kOther).mid(2, 4);
        QCOMPARE(view.counterpart, other);
        // Guards the test itself: if both addresses gave the same four characters, a model reading
        // the recipient column would pass too.
        QVERIFY(view.counterpart != Base58::encodeWithCheck(kSelf).mid(2, 4));
        const auto roles = wallet->roleNames();
        QCOMPARE(wallet->data(wallet->index(0), roles.key("shortTxid")).toString(), shortTxid);
        QCOMPARE(wallet->data(wallet->index(0), roles.key("counterpart")).toString(), other);
        // Without the -1, key() would give 0 for a missing name, and an invalid value read as bool
        // is false, which several rows expect.
        const int changeRole = roles.key("isChange", -1);
        QVERIFY(changeRole != -1);
        QCOMPARE(wallet->data(wallet->index(0), changeRole).toBool(), isChange);
        QCOMPARE(wallet->data(wallet->index(0), roles.key("txid")).toByteArray(), txid);
    }

    // A record the server reported before any floor holds it is told apart from one in a floor.
    void unconfirmedRecordsAreMarked_data()
    {
        QTest::addColumn<qint64>("recordFloor");
        QTest::addColumn<bool>("inFloor");
        QTest::newRow("not yet in a floor") << qint64(2147483647) << false;
        // Two floors deep is still pendingConfirmation in the status test, yet inFloor is true:
        // the role tells apart two cases that share one status.
        QTest::newRow("young, in a floor") << qint64(98) << true;
        QTest::newRow("deep") << qint64(10) << true;
    }
    void unconfirmedRecordsAreMarked()
    {
        QFETCH(qint64, recordFloor);
        QFETCH(bool, inFloor);
        env->db->recordDao().insert(record('\x01', recordFloor, 0, std::nullopt));
        makeWallet();
        QCOMPARE(wallet->rowCount(), 1);
        const int inFloorRole = wallet->roleNames().key("inFloor", -1);
        QVERIFY(inFloorRole != -1);
        QCOMPARE(wallet->data(wallet->index(0), inFloorRole).toBool(), inFloor);
    }

    // A new floor ages the rows: the same records change status and balance in place.
    void newFloorReclassifies()
    {
        // Floor 98 is 2 deep at floor 100 and 5 deep at 103, so the move below crosses the
        // confirmation limit exactly.
        env->db->recordDao().insert(record('\x01', 98, 0, std::nullopt));
        makeWallet();
        QCOMPARE(wallet->items().at(0).status, UtxoStatus::pendingConfirmation);
        QCOMPARE(wallet->availableBalance(), 0);

        FloorSignals client;
        connect(&client, &FloorSignals::onFloorChanged, wallet.get(), &WalletProvider::scheduleReload);
        connect(&client, &FloorSignals::onDataChanged, wallet.get(), &WalletProvider::scheduleReload);
        QSignalSpy loads(wallet.get(), &WalletProvider::walletChanged);
        // A reset would make a view drop its selection and scroll position, so the change must
        // arrive as one dataChanged with no reset.
        QSignalSpy reset(wallet.get(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(wallet.get(), &QAbstractItemModel::dataChanged);
        floor = 103;
        for (int i = 0; i < 5; ++i) {
            Q_EMIT client.onFloorChanged();
            Q_EMIT client.onDataChanged();
        }
        // Ten signals have been delivered by now, but scheduleReload only books a load for a later
        // turn of the event loop.
        QCOMPARE(loads.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(loads.size(), 1, 1000);
        // A pause, not a wait: the burst makes one load, not more.
        QTest::qWait(20);
        QCOMPARE(loads.size(), 1);
        QCOMPARE(wallet->items().at(0).status, UtxoStatus::confirmed);
        QCOMPARE(wallet->availableBalance(), 1'000'000'000);
        QCOMPARE(wallet->currentFloor(), 103);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(changed.size(), 1);
    }

    void newRecordAppears()
    {
        makeWallet();
        env->db->recordDao().insert(record('\x07', 10, 0, std::nullopt, 7'000'000'000));
        // Called directly, loadWallet reads at once and reports success, so the new row can be
        // checked without running the event loop.
        QVERIFY(wallet->loadWallet());
        QCOMPARE(wallet->rowCount(), 1);
        QCOMPARE(wallet->totalBalanceFormatted(), QStringLiteral("7.00"));
    }

    // Hostile values cannot wrap the balance around.
    void hugeValuesSaturate()
    {
        // One such value fits in qint64, two do not. Both records are confirmed, so the total and
        // the available sum each have to stop at the maximum.
        const qint64 big = std::numeric_limits<qint64>::max() - 10;
        env->db->recordDao().insert(record('\x01', 10, 0, std::nullopt, big, 1));
        env->db->recordDao().insert(record('\x02', 10, 0, std::nullopt, big, 2));
        makeWallet();
        QCOMPARE(wallet->totalBalance(), std::numeric_limits<qint64>::max());
        QCOMPARE(wallet->availableBalance(), std::numeric_limits<qint64>::max());
    }

    void databaseFailureKeepsRows()
    {
        env->db->recordDao().insert(record('\x01', 10, 0, std::nullopt));
        makeWallet();
        // Dropping the table makes the next query fail while the rows of the first load are still
        // in the model.
        env->db->database().exec("DROP TABLE Record");
        QSignalSpy failed(wallet.get(), &WalletProvider::loadFailed);
        // A failed load returns false, emits loadFailed once and leaves rows and balances as they
        // were, so the user does not see an empty wallet.
        QVERIFY(!wallet->loadWallet());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(wallet->rowCount(), 1);
        QCOMPARE(wallet->totalBalance(), 1'000'000'000);
    }

    // A hidden tab reads nothing; shown again, it catches up on everything noted, in one update.
    void hiddenCatchesUpOnceWhenShown()
    {
        makeWallet();
        wallet->setActive(false);
        QSignalSpy updates(wallet.get(), &WalletProvider::walletChanged);
        env->db->recordDao().insert(record('\x05', 10, 0, std::nullopt));
        LedgerUpdate update;
        update.recordsChanged = true;
        update.recordIds.insert(QByteArray(36, '\x05'));
        // Three kinds of notice reach the hidden list: changed records, a new floor and a plain
        // reload request. All must be held back and later answered by one load.
        wallet->noteChanges(update);
        floor = 101;
        wallet->noteFloorChanged();
        wallet->scheduleReload();
        // A pause, not a wait: a list that is not shown loads nothing.
        QTest::qWait(20);
        QCOMPARE(updates.size(), 0);
        QCOMPARE(wallet->rowCount(), 0);
        // The source already gives 101; the old value shows that the hidden list has not taken
        // over the new floor either.
        QCOMPARE(wallet->currentFloor(), 100);

        wallet->setActive(true);
        QCOMPARE(updates.size(), 0); // on the next turn of the event loop, not inside the setter
        QTRY_COMPARE_WITH_TIMEOUT(updates.size(), 1, 1000);
        // A pause, not a wait: one load, not more.
        QTest::qWait(20);
        QCOMPARE(updates.size(), 1);
        QCOMPARE(wallet->rowCount(), 1);
        QCOMPARE(wallet->currentFloor(), 101);
        QCOMPARE(wallet->totalBalance(), 1'000'000'000);
    }

    void disposeStopsReloads()
    {
        makeWallet();
        env->db->recordDao().insert(record('\x01', 10, 0, std::nullopt));
        // One reload is booked before dispose and another is asked for after it. The record is in
        // the database, so either of them running would show as a row.
        wallet->scheduleReload();
        wallet->dispose();
        wallet->scheduleReload();
        // A pause, not a wait: a disposed list loads nothing.
        QTest::qWait(20);
        QCOMPARE(wallet->rowCount(), 0);
    }
};

// No window is needed, but the deferred loads need an event loop, which the QCoreApplication made
// by this macro provides.
QTEST_GUILESS_MAIN(TestWalletProvider)
#include "tst_wallet_provider.moc"
