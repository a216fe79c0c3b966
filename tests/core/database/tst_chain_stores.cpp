// The chain hashes, the endpoint list and the outbox.

#include <QtTest>
#include <SQLiteCpp/Database.h>

#include "core/database/app_database.h"
#include "core/database/dart_dao.h"
#include "core/database/hash_dao.h"
#include "core/database/host_dao.h"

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
    void hostRowReadingRules_data();
    void hostRowReadingRules();
    void dartPicksOldestFirst();
    void dartRowWithoutContentCannotBeRead();

private:
    std::unique_ptr<AppDatabase> _db;
};

void TstChainStores::init()
{
    _db = std::make_unique<AppDatabase>(QStringLiteral(":memory:"));
    _db->database();
}

void TstChainStores::cleanup()
{
    _db.reset();
}

void TstChainStores::hashEmptyTable()
{
    HashDao& dao = _db->hashDao();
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
    dao.insert({2, QByteArray(32, '\x22'), 2'500'000});
    QCOMPARE(dao.getHash(2), std::optional<QByteArray>(QByteArray(32, '\x22')));
    QCOMPARE(dao.getTime(2), 2'500'000);
    QCOMPARE(_db->database().execAndGet("SELECT count(*) FROM Hash").getInt(), 3);
    dao.deleteFloor(3);
    QCOMPARE(dao.getMaxFloor(), 2);
    QVERIFY(!dao.getHash(3).has_value());
    _db->database().exec("UPDATE Hash SET hash = NULL, time = NULL WHERE floor = 1");
    QVERIFY(!dao.getHash(1).has_value());
    QCOMPARE(dao.getTime(1), 0);
}

void TstChainStores::hostInsertConflictThenReset()
{
    HostDao& dao = _db->hostDao();
    const qint64 uid = dao.insert({std::nullopt, "seed.example:8194", 0, 100});
    QVERIFY(uid >= 1);
    dao.increaseCount(uid);
    dao.increaseCount(uid);
    QCOMPARE(dao.insert({std::nullopt, "seed.example:8194", 0, 555}), 0);
    HostItem row = *dao.pickOneHost();
    QCOMPARE(row, (HostItem{uid, "seed.example:8194", 2, 100})); // untouched by the conflict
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
    for (int i = 0; i < 300 && picked.size() < 3; ++i)
        picked.insert(dao.pickOneHost()->HostAndPort);
    QCOMPARE(picked.size(), 3);
    dao.remove(uids[1]);
    QCOMPARE(dao.getCount(), 2);
    for (int i = 0; i < 50; ++i)
        QVERIFY(dao.pickOneHost()->HostAndPort != "h1:1");
    // A stored uid given explicitly: the conflict inserts nothing.
    QCOMPARE(dao.insert({uids[0], "other:1", 0, 1}), 0);
    QCOMPARE(dao.insert({qint64(99), "other:1", 0, 1}), 99);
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
    QTest::newRow("endpoint not text") << "x'68', 0, 10" << false << qint64(0);
}

void TstChainStores::hostRowReadingRules()
{
    QFETCH(QString, values);
    QFETCH(bool, readable);
    QFETCH(qint64, failureCount);
    _db->database().exec(
        ("INSERT INTO Host (HostAndPort, FailureCount, stamp) VALUES (" + values + ")")
            .toStdString());
    if (readable)
        QCOMPARE(_db->hostDao().pickOneHost()->FailureCount, failureCount);
    else
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, _db->hostDao().pickOneHost());
}

void TstChainStores::dartPicksOldestFirst()
{
    DartDao& dao = _db->dartDao();
    QVERIFY(!dao.pickOneItem().has_value());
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
    _db->database().exec("UPDATE Dart SET content = x'00', stamp = NULL");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, _db->dartDao().pickOneItem());
}

QTEST_GUILESS_MAIN(TstChainStores)
#include "tst_chain_stores.moc"
