// The chain hashes, the endpoint list and the outbox.

#include <QtTest>
#include <SQLiteCpp/Database.h>

#include "core/database/app_database.h"
#include "core/database/dart_dao.h"
#include "core/database/hash_dao.h"
#include "core/database/host_dao.h"

// Checks the three stores against a fresh in-memory database for every test: init() builds and
// opens the holder, cleanup() drops it. Tests fetch a DAO from the holder, write through it and
// compare what its reads give back. Where a test needs NULL columns or a plain row count, it runs
// SQL on the holder's own connection, so both ways see the same tables. Slots ending in _data
// supply the rows for the slot of the same name, and the two helpers below turn short text rows
// into hosts and back into endpoint lists.
class TstChainStores : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void hashEmptyTable();
    void hashInsertReplacesAndDeletes();
    void hostInsertConflictThenReset();
    void hostCountDeleteAndPick();
    void hostBoundedInsert_data();
    void hostBoundedInsert();
    void hostTrimKeepsWhatWorkedThenWhatFailedLeast();
    void hostLastWorkingAndCounts();
    void hostRowReadingRules_data();
    void hostRowReadingRules();
    void dartPicksOldestFirst();
    void dartRowWithoutContentCannotBeRead();

private:
    std::unique_ptr<AppDatabase> _db;
};

void TstChainStores::init()
{
    // An in-memory database lives exactly as long as its connection, so a new holder means empty
    // tables.
    _db = std::make_unique<AppDatabase>(QStringLiteral(":memory:"));
    // The holder is not open until database() is called; this call opens it before a test touches
    // a DAO.
    _db->database();
}

void TstChainStores::cleanup() { _db.reset(); }

void TstChainStores::hashEmptyTable()
{
    HashDao& dao = _db->hashDao();
    // Absent rows read as 0 for numbers and as no value for the hash, so a 0 from getTime() does
    // not prove that the floor is stored.
    QCOMPARE(dao.getMaxFloor(), 0);
    QVERIFY(!dao.getHash(1).has_value());
    QCOMPARE(dao.getTime(1), 0);
}

void TstChainStores::hashInsertReplacesAndDeletes()
{
    HashDao& dao = _db->hashDao();
    dao.insert({1, QByteArray(32, '\x01'), 1'000'000});
    dao.insert({2, QByteArray(32, '\x02'), 2'000'000});
    dao.insert({3, QByteArray(32, '\x03'), 3'000'000});
    QCOMPARE(dao.getMaxFloor(), 3);
    // Floor 2 is stored already: hash and time are both overwritten and the row count below stays
    // at 3.
    dao.insert({2, QByteArray(32, '\x22'), 2'500'000});
    QCOMPARE(dao.getHash(2), std::optional<QByteArray>(QByteArray(32, '\x22')));
    QCOMPARE(dao.getTime(2), 2'500'000);
    QCOMPARE(_db->database().execAndGet("SELECT count(*) FROM Hash").getInt(), 3);
    dao.deleteFloor(3);
    QCOMPARE(dao.getMaxFloor(), 2);
    QVERIFY(!dao.getHash(3).has_value());
    // A row that exists but holds NULLs has to read exactly like an absent one.
    _db->database().exec("UPDATE Hash SET hash = NULL, time = NULL WHERE floor = 1");
    QVERIFY(!dao.getHash(1).has_value());
    QCOMPARE(dao.getTime(1), 0);
}

void TstChainStores::hostInsertConflictThenReset()
{
    HostDao& dao = _db->hostDao();
    const qint64 uid = dao.insert({std::nullopt, "seed.example:8194", 0, 100});
    QVERIFY(uid >= 1);
    // Two failures make the count 2, so a conflicting insert that overwrote the row would show as
    // a 0.
    dao.increaseCount(uid);
    dao.increaseCount(uid);
    // A known endpoint gives 0, not the uid of the existing row, so the return value cannot be
    // used to find that row.
    QCOMPARE(dao.insert({std::nullopt, "seed.example:8194", 0, 555}), 0);
    HostItem row = *dao.pickOneHost();
    QCOMPARE(row, (HostItem{uid, "seed.example:8194", 2, 100})); // untouched by the conflict
    // Unlike insert(), this does overwrite: count 2 becomes 0 and stamp 100 becomes 555, under the
    // same uid.
    dao.resetHost("seed.example:8194", 555);
    QCOMPARE(*dao.pickOneHost(), (HostItem{uid, "seed.example:8194", 0, 555}));
    QCOMPARE(dao.getCount(), 1);
}

void TstChainStores::hostCountDeleteAndPick()
{
    HostDao& dao = _db->hostDao();
    QVERIFY(!dao.pickOneHost().has_value());
    QCOMPARE(dao.getCount(), 0);
    QList<qint64> uids;
    for (int i = 0; i < 3; ++i)
        uids.append(dao.insert({std::nullopt, QString("h%1:1").arg(i), 0, i}));
    QCOMPARE(dao.getCount(), 3);
    QSet<QString> picked;
    // The pick varies, so the loop runs until all three were seen. The cap of 300 turns a pick
    // stuck on some rows into a failed compare instead of an endless loop.
    for (int i = 0; i < 300 && picked.size() < 3; ++i)
        picked.insert(dao.pickOneHost()->HostAndPort);
    QCOMPARE(picked.size(), 3);
    dao.remove(uids[1]);
    QCOMPARE(dao.getCount(), 2);
    for (int i = 0; i < 50; ++i)
        QVERIFY(dao.pickOneHost()->HostAndPort != "h1:1");
    // A stored uid given explicitly: the conflict inserts nothing.
    QCOMPARE(dao.insert({uids[0], "other:1", 0, 1}), 0);
    // Succeeds only because the refused insert above left no "other:1" behind, and a free uid is
    // kept as given.
    QCOMPARE(dao.insert({qint64(99), "other:1", 0, 1}), 99);
}

namespace {

// Rows written as "endpoint count stamp"; a stamp above 0 says the endpoint worked.
void storeHosts(HostDao& dao, const QStringList& rows)
{
    for (const QString& row : rows) {
        const QStringList f = row.split(' ');
        // Needs three fields split by single spaces and endpoints not stored before, since a
        // repeated one returns 0. A failed QVERIFY leaves just this helper; the calling test
        // carries on.
        QVERIFY(dao.insert({std::nullopt, f[0], f[1].toLongLong(), f[2].toLongLong()}) > 0);
    }
}

QStringList storedEndpoints(HostDao& dao)
{
    QStringList out;
    for (const HostItem& h : dao.getAll())
        out << h.HostAndPort;
    return out;
}

} // namespace

// The cases fix the order of decisions: a known endpoint changes nothing, free room stores at
// once, and a full table gives up rows with stamp 0, most failures first and the newest among
// equals. Rows that worked are not given up for a newcomer.
void TstChainStores::hostBoundedInsert_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<qint64>("maxRows");
    QTest::addColumn<QString>("newcomer");
    QTest::addColumn<int>("outcome"); // HostDao::Added
    QTest::addColumn<QStringList>("evicted");

    const int stored = int(HostDao::Added::stored);
    const int known = int(HostDao::Added::known);
    const int full = int(HostDao::Added::full);
    QTest::newRow("room left") << QStringList{"a:1 0 0"} << qint64(3) << "n:1" << stored << QStringList{};
    QTest::newRow("known: untouched, nothing evicted")
        << QStringList{"a:1 3 0", "b:1 0 0"} << qint64(2) << "a:1" << known << QStringList{};
    QTest::newRow("full: the never-worked row with most failures goes")
        << QStringList{"a:1 1 0", "b:1 4 0", "c:1 2 0"} << qint64(3) << "n:1" << stored << QStringList{"b:1"};
    QTest::newRow("full, equal failures: the newest goes")
        << QStringList{"a:1 0 0", "b:1 0 0", "c:1 0 0"} << qint64(3) << "n:1" << stored << QStringList{"c:1"};
    QTest::newRow("full: a row that worked stays, however often it failed since")
        << QStringList{"w:1 5 9", "a:1 1 0"} << qint64(2) << "n:1" << stored << QStringList{"a:1"};
    QTest::newRow("full of rows that worked: the newcomer is not stored")
        << QStringList{"w:1 0 9", "v:1 4 3"} << qint64(2) << "n:1" << full << QStringList{};
    // With a bound of 2 the newcomer needs one place, so four rows shrink to one: the three with
    // stamp 0 go and w:1 stays.
    QTest::newRow("over the bound: cut to make room")
        << QStringList{"a:1 0 0", "w:1 0 9", "b:1 0 0", "c:1 0 0"} << qint64(2) << "n:1" << stored
        << QStringList{"a:1", "b:1", "c:1"};
}

void TstChainStores::hostBoundedInsert()
{
    QFETCH(QStringList, rows);
    QFETCH(qint64, maxRows);
    QFETCH(QString, newcomer);
    QFETCH(int, outcome);
    QFETCH(QStringList, evicted);
    HostDao& dao = _db->hostDao();
    storeHosts(dao, rows);
    const QList<HostItem> before = dao.getAll();

    const HostDao::AddResult result = dao.insertBounded({std::nullopt, newcomer, 0, 0}, maxRows);
    QCOMPARE(int(result.outcome), outcome);
    // Survivors keep their stored order and a stored newcomer comes last, so the list compare
    // checks order as well as membership.
    QStringList expected;
    for (const HostItem& h : before)
        if (!evicted.contains(h.HostAndPort))
            expected << h.HostAndPort;
    if (result.outcome == HostDao::Added::stored) {
        QVERIFY(result.uid > 0);
        expected << newcomer;
    }
    QCOMPARE(storedEndpoints(dao), expected);
    // A table already over the bound may stay that large, but it must not grow.
    QVERIFY(dao.getCount() <= qMax<qint64>(maxRows, before.size()));
    // The rows that stay are untouched.
    for (const HostItem& h : dao.getAll())
        if (h.HostAndPort != newcomer || result.outcome == HostDao::Added::known)
            QVERIFY(before.contains(h));
}

void TstChainStores::hostTrimKeepsWhatWorkedThenWhatFailedLeast()
{
    HostDao& dao = _db->hostDao();
    storeHosts(dao, {"x:1 3 1", "u:1 0 0", "y:1 0 5", "z:1 0 2", "v:1 1 0"});
    QCOMPARE(dao.trim(10), 0);
    // Having worked outranks the failure count: u:1 with no failures goes, while x:1 with three
    // failures but stamp 1 stays.
    QCOMPARE(dao.trim(3), 2);
    QCOMPARE(storedEndpoints(dao), (QStringList{"x:1", "y:1", "z:1"}));
    // Among rows that worked, failures decide: x:1 has 3, the other two have 0.
    QCOMPARE(dao.trim(2), 1);
    QCOMPARE(storedEndpoints(dao), (QStringList{"y:1", "z:1"}));
    QCOMPARE(dao.trim(1), 1); // of equals the one that worked longest ago stays
    QCOMPARE(storedEndpoints(dao), QStringList{"z:1"});
}

void TstChainStores::hostLastWorkingAndCounts()
{
    HostDao& dao = _db->hostDao();
    storeHosts(dao, {"u:1 2 0"});
    QVERIFY(!dao.lastWorkingHost().has_value());
    storeHosts(dao, {"a:1 2 5", "b:1 3 9", "c:1 0 7"});
    // The latest stamp wins whatever the failures: b:1 with stamp 9 and three failures beats c:1
    // with stamp 7 and none.
    QCOMPARE(dao.lastWorkingHost()->HostAndPort, "b:1");

    // Named again: the count starts afresh, whether it worked stays as it was.
    dao.resetCount("b:1");
    dao.resetCount("u:1");
    // u:1 was stored first, and getAll() lists in stored order.
    const HostItem u = dao.getAll().first();
    QCOMPARE(u.FailureCount, 0);
    QCOMPARE(u.stamp, 0);
    const HostItem b = *dao.lastWorkingHost();
    QCOMPARE(b.HostAndPort, "b:1");
    QCOMPARE(b.FailureCount, 0);
    QCOMPARE(b.stamp, 9);

    dao.forgetWorking();
    QVERIFY(!dao.lastWorkingHost().has_value());
    for (const HostItem& h : dao.getAll())
        QCOMPARE(h.stamp, 0);
}

void TstChainStores::hostRowReadingRules_data()
{
    QTest::addColumn<QString>("values"); // HostAndPort, FailureCount, stamp
    QTest::addColumn<bool>("readable");
    QTest::addColumn<qint64>("failureCount");
    QTest::newRow("complete") << "'h:1', 3, 10" << true << qint64(3);
    QTest::newRow("NULL count reads 0") << "'h:1', NULL, 10" << true << qint64(0);
    QTest::newRow("NULL stamp") << "'h:1', 0, NULL" << false << qint64(0);
    QTest::newRow("NULL endpoint") << "NULL, 0, 10" << false << qint64(0);
    // x'68' is a blob holding the byte of "h". SQLite does not convert blobs to text on storing,
    // so the reader meets the wrong type and must refuse it.
    QTest::newRow("endpoint not text") << "x'68', 0, 10" << false << qint64(0);
}

void TstChainStores::hostRowReadingRules()
{
    QFETCH(QString, values);
    QFETCH(bool, readable);
    QFETCH(qint64, failureCount);
    _db->database().exec(("INSERT INTO Host (HostAndPort, FailureCount, stamp) VALUES (" + values + ")").toStdString());
    // The table holds one row, so the pick has to meet it; an unreadable row throws instead of
    // being passed over.
    if (readable)
        QCOMPARE(_db->hostDao().pickOneHost()->FailureCount, failureCount);
    else
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, _db->hostDao().pickOneHost());
}

void TstChainStores::dartPicksOldestFirst()
{
    DartDao& dao = _db->dartDao();
    QVERIFY(!dao.pickOneItem().has_value());
    // Stored as 3000, 1000, 2000, so the order by stamp differs from the order by number.
    const qint64 late = dao.insert({std::nullopt, 3000, QByteArray("third")});
    const qint64 early = dao.insert({std::nullopt, 1000, QByteArray("first")});
    const qint64 middle = dao.insert({std::nullopt, 2000, QByteArray(70000, '\x81')});
    QVERIFY(late >= 1 && early > late && middle > early);
    QCOMPARE(*dao.pickOneItem(), (DartItem{early, 1000, QByteArray("first")}));
    QCOMPARE(*dao.pickOneItem(), (DartItem{early, 1000, QByteArray("first")})); // stays first
    dao.remove(early);
    QCOMPARE(*dao.pickOneItem(), (DartItem{middle, 2000, QByteArray(70000, '\x81')}));
    dao.remove(middle);
    dao.remove(late);
    QVERIFY(!dao.pickOneItem().has_value());
    // Numbers are not reused after the rows are gone.
    QVERIFY(dao.insert({std::nullopt, 1, QByteArray("again")}) > middle);
}

void TstChainStores::dartRowWithoutContentCannotBeRead()
{
    _db->database().exec("INSERT INTO Dart (stamp, content) VALUES (5, NULL)");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, _db->dartDao().pickOneItem());
    // The content is valid now, so the second throw can come only from the missing stamp.
    _db->database().exec("UPDATE Dart SET content = x'00', stamp = NULL");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, _db->dartDao().pickOneItem());
}

QTEST_GUILESS_MAIN(TstChainStores)
#include "tst_chain_stores.moc"
