// The ledger store: balances, spendable outputs, the spending-state transitions, paging by
// stamp, row reading rules, index use and how statement failures reach the caller.

#include <QDateTime>
#include <limits>
#include <QTemporaryDir>
#include <QtTest>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/database/app_database.h"
#include "core/database/record_dao.h"

namespace {

// The recipient of every record made by record(); alice is its default sender.
const QByteArray me(32, 'M');
const QByteArray alice(32, 'A');
const QByteArray bob(32, 'B');

// Writes n big-endian into the first two of 36 bytes and leaves the rest 0: txid(259) starts 01
// 03. Ids are distinct for n up to 65535.
QByteArray txid(int n)
{
    QByteArray id(36, '\0');
    id[0] = char(n >> 8);
    id[1] = char(n);
    return id;
}

// The 36-byte spend marker: 4-byte big-endian input index, then the spending transaction id.
QByteArray spender(int inputIndex, const QByteArray& spendingTx)
{
    QByteArray marker(4, '\0');
    // Just the lowest index byte is written, so the index has to stay below 256.
    marker[3] = char(inputIndex);
    // Takes 32 bytes, so a 36-byte txid() loses its last four and the marker is 36 bytes either
    // way: spender(2, T) is 00 00 00 02 followed by T.
    return marker + spendingTx.left(32);
}

// Makes a record paid to me, with no spender. Notes appended by the DAO are later compared against
// the text set here, so changing that text breaks those tests.
RecordModel record(int n, qint64 floor, qint64 value, const QByteArray& sender = alice, qint64 stamp = 1000)
{
    RecordModel r;
    r.txid = txid(n);
    r.floor = floor;
    r.recipient = me;
    r.sender = sender;
    r.stamp = stamp;
    r.value = value;
    r.test = QStringLiteral("# floor=%1 used=0").arg(floor);
    return r;
}

QList<QByteArray> txids(const QList<Payment>& list)
{
    QList<QByteArray> ids;
    for (const Payment& p : list)
        ids.append(p.txid);
    return ids;
}

QList<QByteArray> txids(const QList<RecordModel>& list)
{
    QList<QByteArray> ids;
    for (const RecordModel& r : list)
        ids.append(r.txid);
    return ids;
}

QStringList queryPlan(SQLite::Database& db, const QString& sql)
{
    // EXPLAIN QUERY PLAN reports how SQLite would run the statement without running it, so
    // placeholders can stay unbound and an UPDATE changes nothing.
    SQLite::Statement q(db, ("EXPLAIN QUERY PLAN " + sql).toStdString());
    QStringList details;
    // Column 3 of each result row is the readable description; the columns before it are numbers.
    while (q.executeStep())
        details.append(QString::fromUtf8(q.getColumn(3).getText()));
    return details;
}

} // namespace

// Each test gets its own database file in a temporary folder. Most store rows with record(), move
// them between unspent, pending (used above 0, no spender) and spent (used above 0, with a
// spender), then compare what the reads return. The later tests work below the DAO, with query
// plans, a trigger, a second connection and a dropped table, to check how failures come back as
// exceptions.
class TstRecordDao : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void emptyTableGivesZero();
    void payableBound_data();
    void payableBound();
    void bigPayableLargestFirstAtMostThousand();
    void payableUntilStopsAtTheNeed_data();
    void payableUntilStopsAtTheNeed();
    void insertKnownTxid_data();
    void insertKnownTxid();
    void setUsedOnlyLowersTheSpendingFloor();
    void countdownFreesPendingRows();
    void revokeThenSpendAgain();
    void walletListsRecentSpends_data();
    void walletListsRecentSpends();
    void floorListsLeaveOutContent();
    void pagingByStamp_data();
    void pagingByStamp();
    void unreadCountsNewerRowsOfOneSender();
    void sumsMatchTheSeparateReads_data();
    void sumsMatchTheSeparateReads();
    void deleteHomelessItem_data();
    void deleteHomelessItem();
    void nullColumnsReadAsDefaults();
    void rowWithoutRequiredColumnCannotBeRead_data();
    void rowWithoutRequiredColumnCannotBeRead();
    void hotQueriesUseTheirIndex_data();
    void hotQueriesUseTheirIndex();
    void failingStatementChangesNothing();
    void lockedFileReachesCallerAndStatementStaysUsable();
    void missingTableReachesCaller();

private:
    // Declared before _db so that it is destroyed after it: the database closes before its folder
    // is removed.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<AppDatabase> _db;
    RecordDao& dao() { return _db->recordDao(); }
};

void TstRecordDao::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    // A real file, because the lock test opens a second connection to it by path.
    _db = std::make_unique<AppDatabase>(_dir->filePath("ostrel_database.db"));
    _db->database();
}

void TstRecordDao::cleanup()
{
    // The order matters: the connection has to let go of the file before the folder around it is
    // deleted.
    _db.reset();
    _dir.reset();
}

void TstRecordDao::emptyTableGivesZero()
{
    // SQL gives NULL for a sum over no rows; the DAO has to turn that into 0.
    QCOMPARE(dao().getBalance(), 0);
    QCOMPARE(dao().getPayableBalance(100), 0);
    QVERIFY(dao().getPayable(100).isEmpty());
    QVERIFY(dao().getBigPayable(100).isEmpty());
    QCOMPARE(dao().getUnread(alice, 0), 0);
    QVERIFY(!dao().getRecord(txid(1)).has_value());
    QVERIFY(!dao().getOneMessageFromUserBefore(alice, 5000).has_value());
    QVERIFY(!dao().getOneMessageFromUserAfter(alice, 0).has_value());
    // Returns the number of rows changed, so an empty table gives 0.
    QCOMPARE(dao().decreaseUsedOfNull("\n# used-- at floor 1"), 0);
}

// An output is payable when it is unspent and its floor is at most the top floor minus 5: with top
// 10, floor 5 passes and floor 6 does not. The balance ignores the floor and asks only for
// unspent.
void TstRecordDao::payableBound_data()
{
    QTest::addColumn<qint64>("floor");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<bool>("payable");
    QTest::addColumn<bool>("inBalance");
    QTest::newRow("floor 5, top 10") << qint64(5) << qint64(0) << true << true;
    QTest::newRow("floor 6, top 10") << qint64(6) << qint64(0) << false << true;
    // The unplaced floor is 2147483647, so the ordinary bound keeps such rows out of the payable
    // ones.
    QTest::newRow("not yet in a floor") << qint64(RecordModel::unplacedFloor) << qint64(0) << false << true;
    QTest::newRow("pending spend") << qint64(2) << qint64(10) << false << false;
    QTest::newRow("spent") << qint64(2) << qint64(7) << false << false;
}

void TstRecordDao::payableBound()
{
    QFETCH(qint64, floor);
    QFETCH(qint64, used);
    QFETCH(bool, payable);
    QFETCH(bool, inBalance);
    RecordModel r = record(1, floor, 300);
    r.used = used;
    QCOMPARE(dao().insert(r), 1);
    // The sum, the plain list and the largest-first list must all apply the same bound, or the
    // balance shown would differ from what can be chosen.
    QCOMPARE(dao().getPayableBalance(10), payable ? 300 : 0);
    QCOMPARE(dao().getPayable(10).size(), payable ? 1 : 0);
    QCOMPARE(dao().getBigPayable(10).size(), payable ? 1 : 0);
    QCOMPARE(dao().getBalance(), inBalance ? 300 : 0);
    if (payable)
        QCOMPARE(dao().getPayable(10).first(), (Payment{300, 0, txid(1)}));
}

void TstRecordDao::bigPayableLargestFirstAtMostThousand()
{
    {
        // One transaction for all 1005 inserts, which avoids a commit to the file for each row.
        auto tx = _db->transaction();
        // 1009 is prime and i stays below it, so the 1005 values are all different and stored in
        // scattered order; i = 1 gives 857.
        for (int i = 1; i <= 1005; ++i)
            dao().insert(record(i, 1, (i * 7919) % 1009 + 1));
        tx.commit();
    }
    const QList<Payment> big = dao().getBigPayable(100);
    QCOMPARE(big.size(), 1000);
    for (int i = 1; i < big.size(); ++i)
        QVERIFY(big[i - 1].value >= big[i].value);
    // The plain list has no limit of 1000, unlike the largest-first one.
    QCOMPARE(dao().getPayable(100).size(), 1005);
    // The five left out are the smallest.
    qint64 smallestKept = big.last().value;
    int smaller = 0;
    for (const Payment& p : dao().getPayable(100))
        smaller += p.value < smallestKept ? 1 : 0;
    QVERIFY(smaller <= 5);
}

// The expected row counts follow from running sums: rows are taken in order until the sum reaches
// the need, and the row that reaches it is included.
void TstRecordDao::payableUntilStopsAtTheNeed_data()
{
    // Row n (from 1) has values[n-1]; rows in `fresh` sit above the payable bound, rows in
    // `spent` are spent: neither may be chosen. Selection is queried at top floor 100.
    QTest::addColumn<QList<qint64>>("values");
    QTest::addColumn<QList<int>>("fresh");
    QTest::addColumn<QList<int>>("spent");
    QTest::addColumn<qint64>("need");
    QTest::addColumn<bool>("largestFirst");
    QTest::addColumn<int>("expectedRows");
    // Running sums in stored order are 5, 45, 52, 352, 364, 424, 425 and 515, so a need of 352
    // takes four rows and 510 takes all eight.
    const QList<qint64> spread{5, 40, 7, 300, 12, 60, 1, 90};
    QTest::newRow("reached by the first row") << spread << QList<int>{} << QList<int>{} << qint64(3) << false << 1;
    QTest::newRow("reached late") << spread << QList<int>{} << QList<int>{} << qint64(510) << false << 8;
    QTest::newRow("reached exactly") << spread << QList<int>{} << QList<int>{} << qint64(352) << false << 4;
    QTest::newRow("never reached") << spread << QList<int>{} << QList<int>{} << qint64(100000) << false << 8;
    // The sum is compared after a row is added, so even a need of 0 takes one.
    QTest::newRow("zero need takes one row") << spread << QList<int>{} << QList<int>{} << qint64(0) << false << 1;
    QTest::newRow("empty ledger") << QList<qint64>{} << QList<int>{} << QList<int>{} << qint64(1) << false << 0;
    // Rows 1 to 4 are out, leaving 12, 60, 1, 90: 12 + 60 = 72 reaches 70 with two rows.
    QTest::newRow("spent and fresh rows skipped")
        << spread << QList<int>{1, 2} << QList<int>{3, 4} << qint64(70) << false << 2;
    QTest::newRow("largest first, early") << spread << QList<int>{} << QList<int>{} << qint64(250) << true << 1;
    // Largest first the sums run 300, 390, 450, 490, 502, 509, 514, so 510 is reached with the
    // seventh row.
    QTest::newRow("largest first, late") << spread << QList<int>{} << QList<int>{} << qint64(510) << true << 7;
    QTest::newRow("largest first, never") << spread << QList<int>{4} << QList<int>{} << qint64(1000) << true << 7;
    const QList<qint64> ties{50, 50, 50, 20, 50, 20, 50};
    QTest::newRow("ties, largest first") << ties << QList<int>{} << QList<int>{} << qint64(150) << true << 3;
    // Row 2 is spent, so the sums are 50, 100, 120, 170 and the fourth row reaches 160.
    QTest::newRow("ties, stored order") << ties << QList<int>{} << QList<int>{2} << qint64(160) << false << 4;
    // More rows than the first short read of the largest takes, with ties across its end: rows
    // 1 to 95 are payable, 19 of them worth 30.
    QList<qint64> many;
    for (int n = 0; n < 150; ++n)
        many << (n % 5 == 0 ? 30 : 10);
    // The 19 rows of 30 give 570 and five rows of 10 give the other 50, so 24 rows are expected.
    // Row 7 is spent and worth 10, which leaves 75 rows of that value to take from.
    QTest::newRow("largest first, past the first short read")
        << many << QList<int>{} << QList<int>{7} << qint64(19 * 30 + 10 * 5) << true << 24;
    // The payable rows sum to 19 * 30 + 76 * 10 = 1330, far below the need, so all 95 come back.
    QTest::newRow("largest first, all payable rows")
        << many << QList<int>{} << QList<int>{} << qint64(100000) << true << 95;
    // The first row alone is worth the need, so the choice ends there, before 5 is added to a sum
    // already at the 64-bit limit.
    QTest::newRow("overflowing values stop")
        << QList<qint64>{std::numeric_limits<qint64>::max(), 5, 9} << QList<int>{} << QList<int>{}
        << qint64(std::numeric_limits<qint64>::max()) << false << 1;
}

void TstRecordDao::payableUntilStopsAtTheNeed()
{
    QFETCH(QList<qint64>, values);
    QFETCH(QList<int>, fresh);
    QFETCH(QList<int>, spent);
    QFETCH(qint64, need);
    QFETCH(bool, largestFirst);
    QFETCH(int, expectedRows);
    {
        auto tx = _db->transaction();
        // Row n normally sits in floor n, so at top floor 100 the rows above 95 are out of reach
        // as well; floor 97 does the same for the rows in `fresh`.
        for (int n = 1; n <= values.size(); ++n)
            dao().insert(record(n, fresh.contains(n) ? 97 : n, values[n - 1]));
        for (int n : spent)
            dao().setUsed(txid(n), spender(0, txid(900 + n)), 50, QString());
        tx.commit();
    }
    // Serves as the reference: the shortened read must be a prefix of it, with the same order
    // among equal values.
    const QList<Payment> full = largestFirst ? dao().getBigPayable(100) : dao().getPayable(100);
    const QList<Payment> chosen = dao().getPayableUntil(100, need, largestFirst);
    QCOMPARE(chosen.size(), expectedRows);
    // The same rows in the same order as the full query, cut where the need is first met.
    QCOMPARE(txids(chosen), txids(full.mid(0, expectedRows)));
    qint64 total = 0;
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        // The second id byte is the row number here, since the rows that can be chosen are
        // numbered 95 at most.
        QVERIFY(!fresh.contains(int(chosen[i].txid[1])));
        QVERIFY(!spent.contains(int(chosen[i].txid[1])));
        // Adds and reports a 64-bit overflow instead of running into undefined behaviour. A
        // wrapped sum counts as having met the need, and the last row is held to the need just
        // when payable rows were left over.
        const bool wrapped = __builtin_add_overflow(total, chosen[i].value, &total);
        // Every row but the last leaves the need unmet.
        if (i + 1 < chosen.size())
            QVERIFY(!wrapped && total < need);
        else if (chosen.size() < full.size())
            QVERIFY(wrapped || total >= need);
    }
}

// Storing a known txid again may lower the floor and does nothing else. Going from unplaced to 120
// is a lower number, so it is taken and noted; going from 50 to 80 is not.
void TstRecordDao::insertKnownTxid_data()
{
    QTest::addColumn<qint64>("storedFloor");
    QTest::addColumn<qint64>("newFloor");
    QTest::addColumn<qint64>("expectedFloor");
    QTest::addColumn<QString>("expectedNotes");
    const qint64 unplaced = RecordModel::unplacedFloor;
    QTest::newRow("again unplaced") << unplaced << unplaced << unplaced << "# floor=2147483647 used=0";
    QTest::newRow("placed at 120") << unplaced << qint64(120) << qint64(120)
                                   << "# floor=2147483647 used=0"
                                      "\n# update floor from 2147483647 to 120";
    QTest::newRow("higher floor ignored") << qint64(50) << qint64(80) << qint64(50) << "# floor=50 used=0";
}

void TstRecordDao::insertKnownTxid()
{
    QFETCH(qint64, storedFloor);
    QFETCH(qint64, newFloor);
    QFETCH(qint64, expectedFloor);
    QFETCH(QString, expectedNotes);
    RecordModel stored = record(7, storedFloor, 500);
    stored.encrypted = QByteArray("cipher");
    QVERIFY(dao().insert(stored) >= 1);
    // The empty note leaves the text as stored, so the expected notes hold just what the second
    // insert adds.
    dao().setUsedWithoutCondition(stored.txid, 10, "");

    // Differs in value and sender and has no content, so anything copied over from it would show.
    RecordModel again = record(7, newFloor, 999, bob);
    // Gives 0 even when the floor was updated: the result tells whether a new row was stored, not
    // whether something changed.
    QCOMPARE(dao().insert(again), 0);
    const RecordModel row = *dao().getRecord(stored.txid);
    QCOMPARE(row.floor, expectedFloor);
    QCOMPARE(row.test, std::optional<QString>(expectedNotes));
    // Spending state and content stay as stored.
    QCOMPARE(row.used, 10);
    QCOMPARE(row.value, 500);
    QCOMPARE(row.sender, alice);
    QCOMPARE(row.encrypted, std::optional<QByteArray>("cipher"));
}

// When two spends claim one output, the one in the lower floor stands. The result is the number of
// rows changed, and spender and note are written only together with the floor.
void TstRecordDao::setUsedOnlyLowersTheSpendingFloor()
{
    const RecordModel r = record(1, 3, 100);
    dao().insert(r);
    const QByteArray x = spender(0, QByteArray(32, 'X'));
    const QByteArray y = spender(1, QByteArray(32, 'Y'));
    QCOMPARE(dao().setUsed(r.txid, x, 50, "\n# used=50"), 1);
    // 60 is above the stored 50, so y is refused and leaves no note either.
    QCOMPARE(dao().setUsed(r.txid, y, 60, "\n# used=60"), 0);
    auto row = *dao().getRecord(r.txid);
    QCOMPARE(row.used, 50);
    QCOMPARE(row.usedby, std::optional<QByteArray>(x));
    // 40 is below 50, so y now takes over from x.
    QCOMPARE(dao().setUsed(r.txid, y, 40, "\n# used=40"), 1);
    row = *dao().getRecord(r.txid);
    QCOMPARE(row.used, 40);
    QCOMPARE(row.usedby, std::optional<QByteArray>(y));
    QCOMPARE(row.test, std::optional<QString>("# floor=3 used=0\n# used=50\n# used=40"));
    QCOMPARE(dao().setUsed(txid(99), x, 5, "\n# used=5"), 0); // unknown row
}

// A pending spend carries a count in `used` and has no spender. Each call of decreaseUsedOfNull()
// takes 1 off, and at 0 the output is unspent again.
void TstRecordDao::countdownFreesPendingRows()
{
    dao().insert(record(1, 3, 100)); // pending spend of the user
    dao().insert(record(2, 3, 200)); // spent in a floor
    dao().insert(record(3, 3, 400)); // unspent
    dao().setUsedWithoutCondition(txid(1), 10, "\n# used=10");
    dao().setUsedWithoutCondition(txid(1), 10, "\n# used=10"); // same state: no second note
    QCOMPARE(dao().setUsed(txid(2), spender(0, QByteArray(32, 'S')), 5, "\n# used=5"), 1);
    QCOMPARE(dao().getBalance(), 400);

    // Ten steps from 10: the row reads 10 at floor 11 and 1 at floor 20, where the last call
    // brings it to 0. The result of 1 shows that rows 2 and 3 are left alone.
    for (int floor = 11; floor <= 20; ++floor) {
        QCOMPARE(dao().getRecord(txid(1))->used, 10 - (floor - 11));
        QCOMPARE(dao().decreaseUsedOfNull(QStringLiteral("\n# used-- at floor %1").arg(floor)), 1);
    }
    const RecordModel freed = *dao().getRecord(txid(1));
    QCOMPARE(freed.used, 0);
    QVERIFY(!freed.usedby.has_value());
    QVERIFY(freed.test->startsWith("# floor=3 used=0\n# used=10\n# used-- at floor 11\n"));
    QVERIFY(freed.test->endsWith("\n# used-- at floor 20"));
    QCOMPARE(freed.test->count("\n# used=10"), 1);
    QCOMPARE(dao().getRecord(txid(2))->used, 5); // has a spender: never counted down
    QCOMPARE(dao().getRecord(txid(3))->used, 0);
    // The freed row no longer matches, so the count cannot run below 0.
    QCOMPARE(dao().decreaseUsedOfNull("\n# used-- at floor 21"), 0);
    // The freed 100 joins the untouched 400; the 200 of row 2 stays spent.
    QCOMPARE(dao().getBalance(), 500);
}

void TstRecordDao::revokeThenSpendAgain()
{
    const RecordModel r = record(1, 3, 100);
    dao().insert(r);
    const QByteArray spendingTx(32, 'T');
    const QByteArray marker = spender(2, spendingTx);
    QCOMPARE(dao().setUsed(r.txid, marker, 7, "\n# used=7"), 1);
    QCOMPARE(dao().getBalance(), 0);
    QCOMPARE(dao().getAllBelowUsed(8).size(), 1);

    // Floor 7 is removed: the spend is revoked with an empty spender, which clears usedby.
    dao().setUsedWithoutCondition(r.txid, 0, "\n# revoke F=7", QByteArray());
    RecordModel row = *dao().getRecord(r.txid);
    QCOMPARE(row.used, 0);
    QVERIFY(!row.usedby.has_value());
    QCOMPARE(dao().getBalance(), 100);
    QCOMPARE(txids(dao().getPayable(20)), QList<QByteArray>{r.txid});

    // The same marker and floor are accepted again because the revoke put `used` back to 0; had it
    // stayed at 7, a repeated 7 would not be lower.
    QCOMPARE(dao().setUsed(r.txid, marker, 7, "\n# used=7"), 1);
    row = *dao().getRecord(r.txid);
    QCOMPARE(row.used, 7);
    QCOMPARE(row.usedby, std::optional<QByteArray>(marker));
    // The notes only grow: the first spend, the revoke and the second spend all remain readable in
    // order.
    QCOMPARE(row.test, std::optional<QString>("# floor=3 used=0\n# used=7\n# revoke F=7\n# used=7"));

    // With a non-empty spender the marker is written as given.
    dao().setUsedWithoutCondition(r.txid, 9, "", spender(3, spendingTx));
    QCOMPARE(dao().getRecord(r.txid)->usedby, std::optional<QByteArray>(spender(3, spendingTx)));
}

// Read at top floor 100, a spent row is listed while its spending floor is above 60, that is for
// the last 40 floors. Unspent rows are listed regardless.
void TstRecordDao::walletListsRecentSpends_data()
{
    QTest::addColumn<qint64>("used");
    QTest::addColumn<bool>("withSpender");
    QTest::addColumn<bool>("listed");
    QTest::newRow("spent at 61") << qint64(61) << true << true;
    QTest::newRow("spent at 60") << qint64(60) << true << false;
    QTest::newRow("spent at 20") << qint64(20) << true << false;
    QTest::newRow("unspent") << qint64(0) << false << true;
    // Here 10 is a countdown and not a floor, so the row is listed although 10 is below 60; the
    // missing spender tells the two apart.
    QTest::newRow("pending") << qint64(10) << false << true;
}

void TstRecordDao::walletListsRecentSpends()
{
    QFETCH(qint64, used);
    QFETCH(bool, withSpender);
    QFETCH(bool, listed);
    dao().insert(record(1, 3, 100));
    // Only setUsed() with a marker makes a real spend; the other call leaves the spender empty, as
    // in a pending one.
    if (withSpender)
        dao().setUsed(txid(1), spender(0, QByteArray(32, 'S')), used, "");
    else
        dao().setUsedWithoutCondition(txid(1), used, "");
    QCOMPARE(dao().getAllForWallet(100).size(), listed ? 1 : 0);
}

void TstRecordDao::floorListsLeaveOutContent()
{
    RecordModel a = record(1, 4, 100, alice, 2000);
    a.encrypted = QByteArray(5000, 'e');
    a.text = QByteArray("note");
    a.direction = 1;
    dao().insert(a);
    dao().insert(record(2, 4, 200, bob, 3000));
    dao().insert(record(3, 5, 300, bob, 1000));

    const QList<RecordModel> wallet = dao().getAllForWallet(10);
    // Sorted by stamp, not by floor: 3000, 2000, 1000.
    QCOMPARE(txids(wallet), (QList<QByteArray>{txid(2), txid(1), txid(3)})); // newest first
    const RecordModel listed = wallet[1];
    // List rows come without encrypted content and text, so here no value does not mean that none
    // is stored; getRecord() has to be asked for them.
    QVERIFY(!listed.encrypted.has_value());
    QVERIFY(!listed.text.has_value());
    QCOMPARE(listed.direction, 1);
    QCOMPARE(listed.test, a.test);
    QCOMPARE(dao().getRecord(a.txid)->encrypted, a.encrypted); // the full row still has it

    QList<QByteArray> floor4 = txids(dao().getFloor(4));
    // Sorted first, so the test does not depend on the order within a floor.
    std::sort(floor4.begin(), floor4.end());
    QCOMPARE(floor4, (QList<QByteArray>{txid(1), txid(2)}));
    // Both spends and pending counts are absent here; unspent rows have `used` 0 and must not be
    // taken for early spends.
    QVERIFY(dao().getAllBelowUsed(10).isEmpty());

    dao().deleteFloor(4);
    QCOMPARE(txids(dao().getAllForWallet(10)), QList<QByteArray>{txid(3)});
}

// Both directions are strict: a row stamped exactly at the given time is not returned, so a caller
// stepping from 200 gets 100 or 300. Where two rows share a stamp, either may come back.
void TstRecordDao::pagingByStamp_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QList<qint64>>("acceptedStamps"); // empty: none

    QTest::newRow("before 300 (tie at 200)") << true << qint64(300) << QList<qint64>{200};
    QTest::newRow("before 200") << true << qint64(200) << QList<qint64>{100};
    QTest::newRow("before 100") << true << qint64(100) << QList<qint64>{};
    QTest::newRow("before the first stamp") << true << qint64(1) << QList<qint64>{};
    QTest::newRow("after 100 (tie at 200)") << false << qint64(100) << QList<qint64>{200};
    QTest::newRow("after 200") << false << qint64(200) << QList<qint64>{300};
    QTest::newRow("after 300") << false << qint64(300) << QList<qint64>{};
}

void TstRecordDao::pagingByStamp()
{
    QFETCH(bool, before);
    QFETCH(qint64, time);
    QFETCH(QList<qint64>, acceptedStamps);
    dao().insert(record(1, 3, 1, alice, 100));
    dao().insert(record(2, 3, 1, alice, 200));
    dao().insert(record(3, 3, 1, alice, 200));
    dao().insert(record(4, 3, 1, alice, 300));
    // Bob's stamps lie closer than alice's, 250 just before 300 for example, so a search that
    // forgot the sender in its inner step would find the wrong stamp.
    dao().insert(record(5, 3, 1, bob, 150)); // another contact in between
    dao().insert(record(6, 3, 1, bob, 250));

    const auto row =
        before ? dao().getOneMessageFromUserBefore(alice, time) : dao().getOneMessageFromUserAfter(alice, time);
    QCOMPARE(row.has_value(), !acceptedStamps.isEmpty());
    if (row) {
        QCOMPARE(row->sender, alice);
        // Compares the stamp and not the txid, since rows 2 and 3 tie at 200.
        QCOMPARE(row->stamp, acceptedStamps.first());
    }
}

void TstRecordDao::unreadCountsNewerRowsOfOneSender()
{
    for (int i = 0; i < 5; ++i)
        dao().insert(record(i + 1, 3, 1, alice, 100 * (i + 1)));
    // Stored sixth, so its row number is 6 although its txid is made from 10.
    dao().insert(record(10, 3, 1, bob, 900));
    QCOMPARE(dao().getUnread(alice, 0), 5);
    // Only 400 and 500 are newer than 300; the row at 300 itself counts as read.
    QCOMPARE(dao().getUnread(alice, 300), 2);
    QCOMPARE(dao().getUnread(alice, 500), 0);
    QCOMPARE(dao().getUnread(bob, 300), 1);
    // Rows are numbered in the order they were stored: the count up to a number leaves out
    // whatever came later.
    QCOMPARE(dao().maxRowId(), 6);
    QCOMPARE(dao().getUnreadThrough(alice, 0, 3), 3);
    // Rows 3, 4 and 5 are newer than 200, but the limit of 3 leaves just row 3.
    QCOMPARE(dao().getUnreadThrough(alice, 200, 3), 1);
    QCOMPARE(dao().getUnreadThrough(bob, 0, 5), 0);
    QCOMPARE(dao().getUnreadThrough(bob, 0, dao().maxRowId()), 1);
}

// The sums and the wallet's count read together give what the separate reads give, also when
// the values sum past 64 bits.
void TstRecordDao::sumsMatchTheSeparateReads_data()
{
    QTest::addColumn<qint64>("bigValue");
    QTest::newRow("ordinary values") << qint64(1000);
    // This is 2^62, so two such rows sum to 2^63, one more than a qint64 can hold. That is why the
    // clamped reads are the ones compared.
    QTest::newRow("values past 64 bits") << std::numeric_limits<qint64>::max() / 2 + 1;
}

void TstRecordDao::sumsMatchTheSeparateReads()
{
    QFETCH(qint64, bigValue);
    QCOMPARE(dao().maxRowId(), 0);
    const RecordDao::Sums none = dao().getSums(100);
    QCOMPARE(none.balance, 0);
    QCOMPARE(none.walletCount, 0);
    dao().insert(record(1, 3, bigValue));
    dao().insert(record(2, 4, bigValue));
    // Floor 98 is above the payable bound of 95, so the 7 counts in the balance but not in the
    // payable sum, which keeps the two apart.
    dao().insert(record(3, 98, 7));
    dao().insert(record(4, 5, 9));
    dao().insert(record(5, 6, 11));
    dao().setUsed(txid(4), spender(0, QByteArray(32, 'S')), 90, ""); // recent: still listed
    dao().setUsed(txid(5), spender(0, QByteArray(32, 'T')), 20, ""); // long ago: not listed
    dao().insert(record(6, 7, 13));
    dao().setUsedWithoutCondition(txid(6), 4, ""); // reserved
    const RecordDao::Sums sums = dao().getSums(100);
    QCOMPARE(sums.balance, dao().getBalanceClamped());
    QCOMPARE(sums.payable, dao().getPayableBalanceClamped(100));
    QCOMPARE(sums.walletCount, dao().countForWallet(100));
    // Rows 1, 2 and 3 are unspent, row 4 was spent at 90 and row 6 is reserved; row 5, spent at
    // 20, is left out.
    QCOMPARE(sums.walletCount, 5);
}

// A row goes only when both hold: its stamp is older than the limit and its floor is above the top
// floor. Unplaced rows meet the second condition through their very high floor number.
void TstRecordDao::deleteHomelessItem_data()
{
    QTest::addColumn<qint64>("ageMinutes");
    QTest::addColumn<qint64>("floor");
    QTest::addColumn<bool>("kept");
    QTest::newRow("unplaced, 59 minutes") << qint64(59) << qint64(RecordModel::unplacedFloor) << true;
    QTest::newRow("unplaced, 61 minutes") << qint64(61) << qint64(RecordModel::unplacedFloor) << false;
    QTest::newRow("at top floor, 61 minutes") << qint64(61) << qint64(100) << true;
    QTest::newRow("above top floor, 61 minutes") << qint64(61) << qint64(101) << false;
}

void TstRecordDao::deleteHomelessItem()
{
    QFETCH(qint64, ageMinutes);
    QFETCH(qint64, floor);
    QFETCH(bool, kept);
    // Read once, so the row's age and the limit share one clock value and the 59 and 61 minute
    // cases cannot drift.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    dao().insert(record(1, floor, 5, alice, now - ageMinutes * 60'000));
    // The limit is a point in time, here one hour (3,600,000 ms) ago, followed by the top floor.
    dao().deleteHomelessItem(now - 3'600'000, 100);
    QCOMPARE(dao().getRecord(txid(1)).has_value(), kept);
}

void TstRecordDao::nullColumnsReadAsDefaults()
{
    SQLite::Database& db = _db->database();
    // Leaves floor, used, direction and the optional columns unset: the numbers must read as 0 and
    // the rest as no value.
    db.exec("INSERT INTO Record (txid, recipient, sender, stamp, value) "
            "VALUES (x'01', x'0A', x'0B', 5, 7)");
    const RecordModel r = *dao().getRecord(QByteArray("\x01", 1));
    QCOMPARE(r.floor, 0);
    QCOMPARE(r.used, 0);
    QCOMPARE(r.direction, 0);
    QVERIFY(!r.usedby && !r.encrypted && !r.text && !r.test);
    QCOMPARE(r.recipient, QByteArray("\x0A", 1));
    QCOMPARE(r.stamp, 5);
    QCOMPARE(r.value, 7);
    // An empty blob stays an empty value, not none.
    RecordModel empty = record(2, 1, 1);
    empty.encrypted = QByteArray();
    dao().insert(empty);
    QCOMPARE(dao().getRecord(txid(2))->encrypted, std::optional<QByteArray>(QByteArray()));
}

void TstRecordDao::rowWithoutRequiredColumnCannotBeRead_data()
{
    QTest::addColumn<QString>("column");
    for (const char* c : {"txid", "recipient", "sender", "stamp", "value"})
        QTest::newRow(c) << QString(c);
}

void TstRecordDao::rowWithoutRequiredColumnCannotBeRead()
{
    QFETCH(QString, column);
    SQLite::Database& db = _db->database();
    db.exec("INSERT INTO Record (txid, floor, used, recipient, sender, stamp, value) "
            "VALUES (x'01', 4, 0, x'0A', x'0B', 5, 7)");
    // Needs no condition, as the table holds one row. That row is still found by getFloor(4) when
    // its txid is NULL.
    db.exec(("UPDATE Record SET " + column + " = NULL").toStdString());
    // Written as try and catch because the message matters too: it has to name the column that
    // could not be read.
    try {
        dao().getFloor(4);
        QFAIL("a row without a required column was read");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString(e.what()).contains(column), e.what());
    }
    // Floor 4 is payable at top 100, so the shorter Payment read meets the NULL as well and must
    // refuse it rather than return 0.
    if (column == "value")
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, dao().getPayable(100));
}

// The statements are written out here and not taken from RecordDao, so a query changed there has
// to be changed here too, or the plan checked is no longer the one in use.
void TstRecordDao::hotQueriesUseTheirIndex_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("index");
    QTest::newRow("paging step") << "SELECT * FROM Record WHERE sender = ? AND stamp = (SELECT "
                                    "MAX(stamp) FROM Record WHERE stamp < ? AND sender = ?) LIMIT 1"
                                 << "idx_record_sender_stamp";
    QTest::newRow("paging step after") << "SELECT * FROM Record WHERE sender = ? AND stamp = (SELECT "
                                          "MIN(stamp) FROM Record WHERE stamp > ? AND sender = ?) LIMIT 1"
                                       << "idx_record_sender_stamp";
    QTest::newRow("getUnread") << "SELECT count(*) as count FROM Record WHERE sender = ? AND stamp > ?"
                               << "idx_record_sender_stamp";
    QTest::newRow("decreaseUsedOfNull")
        << "UPDATE Record SET used = used - 1, test = COALESCE(test, '') || ? WHERE used > 0 AND "
           "usedby IS NULL"
        << "idx_record_pending";
    QTest::newRow("largest payable first")
        << "SELECT rowid FROM Record WHERE used = 0 AND floor <= (?1 - 5) ORDER BY value DESC, rowid LIMIT ?2"
        << "idx_record_used_floor_value";
    QTest::newRow("getBalance") << "SELECT sum(value) as total FROM Record WHERE used = 0"
                                << "idx_record_used_floor_value";
    QTest::newRow("getSums") << "SELECT sum(value), count(*) FROM Record WHERE used = 0"
                             << "idx_record_used_floor_value";
    QTest::newRow("getUnreadThrough") << "SELECT count(*) FROM Record WHERE sender = ? AND stamp > ? AND rowid <= ?"
                                      << "idx_record_sender_stamp";
    QTest::newRow("getPayableBalance") << "SELECT sum(value) as total FROM Record WHERE used = 0 AND floor <= (? - 5)"
                                       << "idx_record_used_floor_value";
}

void TstRecordDao::hotQueriesUseTheirIndex()
{
    QFETCH(QString, sql);
    QFETCH(QString, index);
    // Some rows of every kind, so the plan is not one for an empty table.
    {
        auto tx = _db->transaction();
        // Floors, values and stamps all differ, the senders alternate, and every third row is
        // spent one floor after its own.
        for (int i = 1; i <= 300; ++i) {
            dao().insert(record(i, i, i, i % 2 ? alice : bob, 1000 + i));
            if (i % 3 == 0)
                dao().setUsed(txid(i), spender(0, txid(i + 1000)), i + 1, "");
        }
        tx.commit();
    }
    const QStringList plan = queryPlan(_db->database(), sql);
    qInfo().noquote() << plan.join(" | ");
    bool usesIndex = false;
    for (const QString& step : plan) {
        // SQLite starts a step with SCAN when it walks a whole table or index, and with SEARCH
        // when it looks up by key. One scan anywhere in the plan fails the case, even if the
        // wanted index appears too.
        QVERIFY2(!step.startsWith("SCAN"), qPrintable(step));
        // Matches both "USING INDEX" and "USING COVERING INDEX".
        usesIndex |= step.contains("INDEX " + index);
    }
    QVERIFY2(usesIndex, qPrintable(plan.join(" | ")));
}

void TstRecordDao::failingStatementChangesNothing()
{
    // Four pending rows; the trigger below refuses the one whose id begins 00 03, which is
    // txid(3).
    for (int i = 1; i <= 4; ++i) {
        dao().insert(record(i, 3, 10));
        dao().setUsedWithoutCondition(txid(i), 10, "");
    }
    // A constraint that refuses the third row's update, mid-statement.
    _db->database().exec("CREATE TRIGGER refuse BEFORE UPDATE ON Record WHEN OLD.txid = "
                         "x'000300000000000000000000000000000000000000000000000000000000000000000000'"
                         " BEGIN SELECT RAISE(ABORT, 'refused by constraint'); END");
    try {
        dao().decreaseUsedOfNull("\n# used-- at floor 9");
        QFAIL("refused update succeeded");
    } catch (const SQLite::Exception& e) {
        QVERIFY2(QString(e.what()).contains("refused by constraint"), e.what());
    }
    // RAISE(ABORT) undoes whatever the statement had already changed, so rows updated before the
    // third must read 10 again, with no note added.
    for (int i = 1; i <= 4; ++i) {
        const RecordModel r = *dao().getRecord(txid(i));
        QCOMPARE(r.used, 10);
        QVERIFY(!r.test->contains("used--"));
    }
    _db->database().exec("DROP TRIGGER refuse");
    // The same call now changes all four rows, so the earlier failure did not leave its statement
    // unusable.
    QCOMPARE(dao().decreaseUsedOfNull("\n# used-- at floor 9"), 4);
}

void TstRecordDao::lockedFileReachesCallerAndStatementStaysUsable()
{
    dao().insert(record(1, 3, 10));
    dao().setUsedWithoutCondition(txid(1), 10, "");
    SQLite::Database other(_dir->filePath("ostrel_database.db").toStdString(), SQLite::OPEN_READWRITE);
    // Takes the write lock at once rather than at the first write, so the DAO's update runs into
    // it.
    other.exec("BEGIN IMMEDIATE");
    other.exec("INSERT INTO Hash VALUES (1, x'00', 0)");
    try {
        dao().decreaseUsedOfNull("\n# used-- at floor 4");
        QFAIL("write to a locked file succeeded");
    } catch (const SQLite::Exception& e) {
        QVERIFY2(QString(e.what()).contains("locked"), e.what());
    }
    QCOMPARE(dao().getRecord(txid(1))->used, 10); // reading still works in WAL mode
    // Gives the lock back and drops the Hash row, so the retry below is the only write that lasts.
    other.exec("ROLLBACK");
    QCOMPARE(dao().decreaseUsedOfNull("\n# used-- at floor 4"), 1);
    // 9 and not 8: the refused attempt took nothing off.
    QCOMPARE(dao().getRecord(txid(1))->used, 9);
}

void TstRecordDao::missingTableReachesCaller()
{
    dao().getBalance(); // prepared while the table exists
    // SQLite refuses to drop a table while a read of it is still open, so this also requires
    // getBalance() to have finished with its statement.
    _db->database().exec("DROP TABLE Record");
    try {
        // The schema has changed, so SQLite prepares the kept statement anew and fails there. The
        // error has to reach the caller and not turn into a balance of 0.
        dao().getBalance();
        QFAIL("query of a dropped table succeeded");
    } catch (const SQLite::Exception& e) {
        QVERIFY2(QString(e.what()).contains("no such table"), e.what());
    }
    QVERIFY_THROWS_EXCEPTION(SQLite::Exception, dao().insert(record(1, 1, 1)));
}

QTEST_GUILESS_MAIN(TstRecordDao)
#include "tst_record_dao.moc"
