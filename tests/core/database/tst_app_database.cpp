// The database holder: schema creation and rebuild, the version rules, the query indexes, the
// in-memory fallback, clearing, transactions, how opening failures reach the caller, and the
// owner-only modes of its files.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/dart_dao.h"
#include "core/database/hash_dao.h"
#include "core/database/host_dao.h"
#include "core/database/record_dao.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <sqlite3.h>

// Drives AppDatabase through real SQLite files in temporary folders and through ":memory:"
// databases, and compares what it leaves behind with what plain SQLite connections, the DAOs and
// the file system report. Tests of existing files first build one with a raw connection, close it
// unless a lock or an open older connection is part of the case, and then let a holder open it.
// The DAO accessors work only once the holder is open, which database() or starting a transaction
// brings about. The data functions supply rows of stored state and expected outcome, and
// StorageFault is registered as a metatype so that it can be a column in them.
Q_DECLARE_METATYPE(StorageFault)

namespace {

// A file that can't be read gives a marker, not an empty array, so it can't pass for an existing
// empty file in a comparison.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Sorted by name, so callers compare against alphabetical lists. The filter hides what SQLite adds
// by itself: the sqlite_sequence table that AUTOINCREMENT brings, and the sqlite_autoindex entries
// behind BLOB primary keys and UNIQUE columns.
QStringList names(SQLite::Database& db, const char* type)
{
    SQLite::Statement q(db,
                        "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE "
                        "'sqlite_%' ORDER BY name");
    q.bind(1, type);
    QStringList list;
    while (q.executeStep())
        list.append(QString::fromUtf8(q.getColumn(0).getText()));
    return list;
}

QStringList columns(SQLite::Database& db, const QString& table)
{
    SQLite::Statement q(db, "SELECT name FROM pragma_table_info(?)");
    q.bind(1, table.toStdString());
    QStringList list;
    while (q.executeStep())
        list.append(QString::fromUtf8(q.getColumn(0).getText()));
    return list;
}

// An SQL identifier can't be bound as a parameter, so the table name is joined into the text; pass
// only fixed names from the tests.
qint64 count(SQLite::Database& db, const char* table)
{
    return db.execAndGet(std::string("SELECT count(*) FROM ") + table).getInt64();
}

// user_version is an integer in the database header that SQLite stores but doesn't interpret. It
// is 0 until something sets it, so a raw file needs its number written explicitly.
int version(SQLite::Database& db) { return db.execAndGet("PRAGMA user_version").getInt(); }

// The five tables as the first released layout wrote them (no query indexes).
void createBaseSchema(SQLite::Database& db)
{
    db.exec("CREATE TABLE Contact (address BLOB PRIMARY KEY, stamp INTEGER, tag TEXT, publickey "
            "BLOB, lastseen INTEGER, lasttime INTEGER, groupid INTEGER DEFAULT 0, importance "
            "INTEGER DEFAULT 2, icon INTEGER DEFAULT 0, notify_text TEXT)");
    db.exec("CREATE TABLE Record (txid BLOB PRIMARY KEY, floor INTEGER, used INTEGER, usedby "
            "BLOB, recipient BLOB, sender BLOB, stamp INTEGER, value INTEGER, direction INTEGER, "
            "encrypted BLOB, text BLOB, test TEXT)");
    // This index belongs to the base layout. That is why it isn't in queryIndexes and the tests
    // expect it separately. user_version is not set here; callers write the number they need
    // afterwards.
    db.exec("CREATE INDEX idx_record_stamp ON Record(stamp)");
    db.exec("CREATE TABLE Hash (floor INTEGER PRIMARY KEY, hash BLOB, time INTEGER)");
    db.exec("CREATE TABLE Dart (uid INTEGER PRIMARY KEY AUTOINCREMENT, stamp INTEGER, content BLOB)");
    db.exec("CREATE TABLE Host (uid INTEGER PRIMARY KEY AUTOINCREMENT, HostAndPort TEXT UNIQUE, "
            "FailureCount INTEGER DEFAULT 0, stamp INTEGER)");
}

// Kept in alphabetical order, the order names() returns, because one test inserts a further name
// by position and compares the whole list.
const QStringList queryIndexes{"idx_record_pending", "idx_record_sender_stamp", "idx_record_used_floor_value"};

} // namespace

// QtTest runs each private slot as a test and takes the slot with the suffix _data as the source
// of its rows, once per row. Tests share no state: those that need a database make their own
// temporary folder or in-memory one, so they can run alone or in any order.
class TstAppDatabase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newFileGetsSchema();
    void versionRules_data();
    void versionRules();
    void droppedTableAtCurrentVersionStaysMissing_data();
    void droppedTableAtCurrentVersionStaysMissing();
    void queryIndexesAddedToCurrentFile();
    void defaultPath_data();
    void defaultPath();
    void memoryDatabaseStartsEmpty();
    void clearAllTablesKeepsSchemaAndUids();
    void daoBeforeOpenIsAProgrammingError();
    void openFailureReachesCallerAndIsRetried_data();
    void openFailureReachesCallerAndIsRetried();
    void lockedFileReachesCallerAndIsRetried();
    void transactionCommitsOrRollsBackWhole();
    void nestedTransactionRollsBackOnlyItsPart();
    void filesAreOwnerOnly_data();
    void filesAreOwnerOnly();
};

void TstAppDatabase::newFileGetsSchema()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ostrel_database.db");
    AppDatabase holder(path);
    // The constructor leaves the holder closed; this first database() call opens the file and
    // builds the schema, so the checks on the file have to come after it.
    SQLite::Database& db = holder.database();
    QVERIFY(QFile::exists(path));
    QCOMPARE(version(db), 41);
    QCOMPARE(names(db, "table"), QStringList({"Contact", "Dart", "Hash", "Host", "Record"}));
    QCOMPARE(names(db, "index"),
             QStringList(
                 {"idx_record_pending", "idx_record_sender_stamp", "idx_record_stamp", "idx_record_used_floor_value"}));
    QCOMPARE(columns(db, "Contact"),
             QStringList({"address", "stamp", "tag", "publickey", "lastseen", "lasttime", "groupid", "importance",
                          "icon", "notify_text"}));
    QCOMPARE(columns(db, "Record"),
             QStringList({"txid", "floor", "used", "usedby", "recipient", "sender", "stamp", "value", "direction",
                          "encrypted", "text", "test"}));
    QCOMPARE(columns(db, "Hash"), QStringList({"floor", "hash", "time"}));
    QCOMPARE(columns(db, "Dart"), QStringList({"uid", "stamp", "content"}));
    QCOMPARE(columns(db, "Host"), QStringList({"uid", "HostAndPort", "FailureCount", "stamp"}));
    // The journal mode is stored in the file, while synchronous is a setting of the connection and
    // has to be made again at every opening.
    QCOMPARE(QString::fromStdString(db.execAndGet("PRAGMA journal_mode").getString()), QString("wal"));
    QCOMPARE(db.execAndGet("PRAGMA synchronous").getInt(), 1); // NORMAL
    // The column defaults of the layout.
    db.exec("INSERT INTO Contact (address, stamp) VALUES (x'01', 0)");
    db.exec("INSERT INTO Host (HostAndPort, stamp) VALUES ('h:1', 0)");
    // Joining the three values tests all the defaults at once. A missing default would be NULL,
    // and NULL makes the whole concatenation NULL, so it can't slip through as "0,2,0".
    QCOMPARE(db.execAndGet("SELECT groupid || ',' || importance || ',' || icon FROM Contact").getString(),
             std::string("0,2,0"));
    QCOMPARE(db.execAndGet("SELECT FailureCount FROM Host").getInt(), 0);
    // Opening again (a restart) keeps what was stored.
    db.exec("INSERT INTO Hash VALUES (1, x'AA', 1000)");
    // The first holder is still open, so this is a second connection to the same file. It sees the
    // rows because each insert above ran outside a transaction and was committed at once.
    AppDatabase again(path);
    QCOMPARE(count(again.database(), "Hash"), 1);
    QCOMPARE(count(again.database(), "Contact"), 1);
}

// Only the stored number decides: below 41, including negative values, is olderSchema, 41 is used,
// and above it is newerSchema. The rows with the other layout show that the tables present don't
// change the verdict, as 42 gives the same fault with either layout.
void TstAppDatabase::versionRules_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("legacyLayout");
    // What the opening finds: none (the file is used), or the schema number it will not act on.
    QTest::addColumn<StorageFault>("problem");
    QTest::newRow("1 legacy layout") << 1 << true << StorageFault::olderSchema;
    QTest::newRow("40") << 40 << false << StorageFault::olderSchema;
    QTest::newRow("7") << 7 << false << StorageFault::olderSchema;
    QTest::newRow("negative (garbage)") << -7 << false << StorageFault::olderSchema;
    QTest::newRow("41 kept") << 41 << false << StorageFault::none;
    QTest::newRow("42") << 42 << false << StorageFault::newerSchema;
    QTest::newRow("42 other layout") << 42 << true << StorageFault::newerSchema;
}

// A number the program does not know is never acted on: no table is dropped, nothing is
// written (the file keeps its very bytes), and every write through the connection fails.
void TstAppDatabase::versionRules()
{
    QFETCH(int, stored);
    QFETCH(bool, legacyLayout);
    QFETCH(StorageFault, problem);
    QTemporaryDir dir;
    const QString path = dir.filePath("ostrel_database.db");
    // The preferences file sits in the same folder as the database, so an opening that cleaned up
    // the folder around the database would be noticed at the end.
    const QString prefsPath = dir.filePath("preferences.ini");
    {
        QFile prefs(prefsPath);
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write("[General]\nprivate_key_pkcs8=abc\npref_locale=zh\n");
    }
    {
        // The braces matter: the raw connection has to be closed before the bytes are recorded and
        // before the holder opens the file.
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        if (legacyLayout) {
            raw.exec("CREATE TABLE Record (txid BLOB PRIMARY KEY, floor INTEGER)");
            raw.exec("CREATE TABLE Contact (address BLOB PRIMARY KEY)");
            raw.exec("INSERT INTO Record VALUES (x'01', 3)");
            raw.exec("INSERT INTO Contact VALUES (x'02')");
        } else {
            createBaseSchema(raw);
            raw.exec("INSERT INTO Record (txid, floor, used, recipient, sender, stamp, value) "
                     "VALUES (x'01', 3, 0, x'0A', x'0B', 5, 7)");
            raw.exec("INSERT INTO Contact (address, stamp) VALUES (x'02', 0)");
            raw.exec("INSERT INTO Host (HostAndPort, stamp) VALUES ('a:1', 1)");
        }
        raw.exec("PRAGMA user_version = " + std::to_string(stored));
    }
    // The raw connection never left the default rollback journal, so with it closed all content is
    // in this one file and its bytes are a full record of the state.
    const QByteArray before = fileBytes(path);

    {
        AppDatabase holder(path);
        // Must come before problem() and foundVersion() are read, since it is the opening that
        // examines the file. It returns a usable connection for an unknown schema number too, so
        // reading still works there.
        SQLite::Database& db = holder.database();
        QCOMPARE(holder.problem(), problem);
        QCOMPARE(holder.foundVersion(), stored);
        QCOMPARE(version(db), problem == StorageFault::none ? 41 : stored);
        QCOMPARE(count(db, "Record"), 1);
        QCOMPARE(count(db, "Contact"), 1);
        if (legacyLayout) {
            QCOMPARE(columns(db, "Record"), QStringList({"txid", "floor"}));
            QCOMPARE(names(db, "table"), QStringList({"Contact", "Record"}));
            // The automatic index of the BLOB primary keys is filtered out by names(), so an empty
            // list means the opening added no index of its own to the foreign layout.
            QVERIFY(names(db, "index").isEmpty());
        } else {
            QCOMPARE(count(db, "Host"), 1);
        }
        if (problem == StorageFault::none) {
            QVERIFY(!holder.frozen());
            // createBaseSchema() made none of these, so finding them shows that the opening added
            // them.
            for (const QString& index : queryIndexes)
                QVERIFY2(names(db, "index").contains(index), qPrintable(index));
        } else {
            QVERIFY(holder.frozen());
            try {
                db.exec("DELETE FROM Contact");
                QFAIL("a frozen connection wrote");
            } catch (const SQLite::Exception& e) {
                // The low byte is the primary result code; extended codes carry detail above it.
                // SQLITE_READONLY is 8, and an extended form such as 1032 (4 * 256 + 8) gives 8
                // again after the mask.
                QCOMPARE(e.getErrorCode() & 0xff, SQLITE_READONLY);
            }
        }
    }
    // The row with 41 is left out because its file is meant to change: the indexes are added to
    // it. For the others the comparison also covers the journal mode, since switching to WAL
    // rewrites bytes in the file header.
    if (problem != StorageFault::none) {
        // Closed too, the file is as it was, and no journal was left beside it.
        QCOMPARE(fileBytes(path), before);
        QVERIFY(!QFile::exists(path + "-wal"));
    }
    // The preferences (account key, language) live outside the database and stay as they were.
    QFile prefs(prefsPath);
    QVERIFY(prefs.open(QIODevice::ReadOnly));
    QCOMPARE(prefs.readAll(), QByteArray("[General]\nprivate_key_pkcs8=abc\npref_locale=zh\n"));
}

void TstAppDatabase::droppedTableAtCurrentVersionStaysMissing_data()
{
    QTest::addColumn<QString>("table");
    for (const char* t : {"Contact", "Record", "Hash", "Dart", "Host"})
        QTest::newRow(t) << QString(t);
}

void TstAppDatabase::droppedTableAtCurrentVersionStaysMissing()
{
    QFETCH(QString, table);
    QTemporaryDir dir;
    const QString path = dir.filePath("ostrel_database.db");
    // The temporary holder creates the complete schema and is destroyed at the end of this
    // statement, so the raw connection below has the file to itself.
    AppDatabase(path).database();
    {
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
        // Dropping a table leaves user_version at 41, so the next opening takes the file for a
        // current one.
        raw.exec("DROP TABLE " + table.toStdString());
    }
    AppDatabase holder(path);
    SQLite::Database& db = holder.database(); // opening itself succeeds
    QVERIFY(!names(db, "table").contains(table));
    const QByteArray address(32, 'a');
    // Picks one DAO call that reads the dropped table. It is kept as a function because it runs
    // twice, once to examine the message and once to see that it fails again.
    const std::function<void()> query = [&] {
        if (table == "Contact")
            holder.contactDao().getContact(address);
        else if (table == "Record")
            holder.recordDao().getBalance();
        else if (table == "Hash")
            holder.hashDao().getMaxFloor();
        else if (table == "Dart")
            holder.dartDao().pickOneItem();
        else
            holder.hostDao().getCount();
    };
    try {
        query();
        QFAIL("query of a missing table succeeded");
    } catch (const SQLite::Exception& e) {
        QVERIFY2(QString(e.what()).contains("no such table: " + table), e.what());
    }
    // Still missing on a second try (the failed prepare is retried, not cached).
    QVERIFY_THROWS_EXCEPTION(SQLite::Exception, query());
    QVERIFY(!names(db, "table").contains(table));
    // All four named indexes are on Record, and SQLite drops a table's indexes with it. The
    // opening therefore has to succeed without a table to put the query indexes on.
    if (table == "Record")
        QVERIFY(names(db, "index").isEmpty());
}

void TstAppDatabase::queryIndexesAddedToCurrentFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ostrel_database.db");
    {
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        createBaseSchema(raw);
        raw.exec("INSERT INTO Record (txid, floor, used, recipient, sender, stamp, value) "
                 "VALUES (x'01', 3, 0, x'0A', x'0B', 5, 7)");
        // The file claims the current version yet lacks the query indexes, so their presence can't
        // be inferred from the number; the opening has to look after them for a version 41 file as
        // well.
        raw.exec("PRAGMA user_version = 41");
    }
    AppDatabase holder(path);
    SQLite::Database& db = holder.database();
    QCOMPARE(count(db, "Record"), 1);
    QStringList expected = queryIndexes;
    // Position 2 keeps the list sorted: pending, sender_stamp, stamp, used_floor_value. Anywhere
    // else the comparison with names() would fail on order alone.
    expected.insert(2, "idx_record_stamp");
    QCOMPARE(names(db, "index"), expected);
    // The single row has used = 0 and value 7, so the balance read after the indexes are added
    // must still be 7.
    QCOMPARE(holder.recordDao().getBalance(), 7);
}

void TstAppDatabase::defaultPath_data()
{
    QTest::addColumn<std::optional<QString>>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no folder") << std::optional<QString>() << QString(":memory:");
    QTest::newRow("empty folder") << std::optional<QString>(QString()) << QString(":memory:");
    // The expected path goes through toNativeSeparators() because the separators differ on
    // Windows.
    QTest::newRow("folder") << std::optional<QString>("/home/u/Documents")
                            << QDir::toNativeSeparators("/home/u/Documents/ostrel_database.db");
}

void TstAppDatabase::defaultPath()
{
    QFETCH(std::optional<QString>, folder);
    QFETCH(QString, expected);
    // Called on the class, with no holder and no opening; the folder is only text to which the
    // file name is joined.
    QCOMPARE(AppDatabase::defaultPath(folder), expected);
}

void TstAppDatabase::memoryDatabaseStartsEmpty()
{
    {
        // Each SQLite connection to ":memory:" has a private database that ends with the
        // connection. The braces destroy this holder, so nothing can carry over to the second one.
        AppDatabase first(AppDatabase::defaultPath(std::nullopt));
        QCOMPARE(version(first.database()), 41);
        QCOMPARE(names(first.database(), "table").size(), 5);
        first.hashDao().insert({1, QByteArray(32, 'h'), 1000});
        QCOMPARE(first.hashDao().getMaxFloor(), 1);
    }
    // A restart on ":memory:" starts over with empty tables.
    AppDatabase second(QStringLiteral(":memory:"));
    QCOMPARE(second.database().execAndGet("PRAGMA user_version").getInt(), 41);
    // An empty Hash table reports 0 as its highest floor, not an error.
    QCOMPARE(second.hashDao().getMaxFloor(), 0);
}

void TstAppDatabase::clearAllTablesKeepsSchemaAndUids()
{
    QTemporaryDir dir;
    AppDatabase holder(dir.filePath("ostrel_database.db"));
    SQLite::Database& db = holder.database();
    ContactModel contact;
    contact.address = QByteArray(32, 'c');
    holder.contactDao().insertOrReplace(contact);
    RecordModel record;
    record.txid = QByteArray(36, 't');
    record.recipient = QByteArray(32, 'r');
    record.sender = QByteArray(32, 's');
    record.value = 5;
    QVERIFY(holder.recordDao().insert(record) >= 1);
    holder.hashDao().insert({4, QByteArray(32, 'h'), 4000});
    qint64 lastDart = 0;
    qint64 lastHost = 0;
    // Three rows in fresh tables bring the uid counters to 3. The last returned numbers are kept
    // to be compared with those handed out after clearing.
    for (int i = 0; i < 3; ++i) {
        lastDart = holder.dartDao().insert({std::nullopt, 10 + i, QByteArray("packet")});
        lastHost = holder.hostDao().insert({std::nullopt, QString("h%1:1").arg(i), 0, 1});
    }

    holder.clearAllTables();

    for (const char* table : {"Contact", "Record", "Hash", "Dart", "Host"})
        QCOMPARE(count(db, table), 0);
    // names() leaves out sqlite_sequence, so the count is of the program's own five tables.
    QCOMPARE(names(db, "table").size(), 5);
    QCOMPARE(names(db, "index").size(), 4);
    QCOMPARE(version(db), 41);
    // AUTOINCREMENT: numbers are never handed out twice, also after clearing.
    QVERIFY(holder.dartDao().insert({std::nullopt, 1, QByteArray("p")}) > lastDart);
    // If clearing also reset the counter in sqlite_sequence, this row would get 1 again, which is
    // not above the 3 from before; with the counter kept it gets 4. The address h0:1 can be used
    // again although HostAndPort is UNIQUE, because the earlier row is gone.
    QVERIFY(holder.hostDao().insert({std::nullopt, QString("h0:1"), 0, 1}) > lastHost);
}

// Asking for a DAO doesn't open the database. It throws std::logic_error, which a handler for
// SQLite::Exception doesn't catch because that type derives from std::runtime_error, so wrong call
// order isn't mistaken for a storage failure.
void TstAppDatabase::daoBeforeOpenIsAProgrammingError()
{
    AppDatabase holder(QStringLiteral(":memory:"));
    QVERIFY(!holder.isOpen());
    QVERIFY_THROWS_EXCEPTION(std::logic_error, holder.recordDao());
    QVERIFY_THROWS_EXCEPTION(std::logic_error, holder.contactDao());
    QVERIFY_THROWS_EXCEPTION(std::logic_error, holder.hostDao());
    holder.database();
    QVERIFY(holder.isOpen());
    QCOMPARE(holder.recordDao().getBalance(), 0);
}

void TstAppDatabase::openFailureReachesCallerAndIsRetried_data()
{
    QTest::addColumn<QByteArray>("obstacle"); // what sits where the folder should be
    QTest::addColumn<QString>("message");
    QTest::newRow("folder is a file") << QByteArray("file") << QString("unable to open");
    // (A file that is no database at all opens frozen and damaged: tst_damaged_storage.)
}

void TstAppDatabase::openFailureReachesCallerAndIsRetried()
{
    QFETCH(QByteArray, obstacle);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QString path;
    QString blocker;
    if (obstacle == "file") {
        blocker = dir.filePath("docs");
        // A plain file named docs stands where the path needs a folder, so SQLite can't open
        // anything below it.
        path = blocker + "/ostrel_database.db";
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        path = blocker = dir.filePath("ostrel_database.db");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }

    AppDatabase holder(path);
    // The second round shows that a failed opening leaves nothing half open behind: the same
    // holder tries again, reports the same error, and still refuses its DAOs.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            holder.database();
            QFAIL("opening succeeded");
        } catch (const SQLite::Exception& e) {
            QVERIFY2(QString(e.what()).contains(message), e.what());
        }
        QVERIFY(!holder.isOpen());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, holder.hashDao());
    }

    // Once the obstacle is gone, the next call opens the file.
    QVERIFY(QFile::remove(blocker));
    if (obstacle == "file")
        QVERIFY(QDir(dir.path()).mkdir("docs"));
    // This is the holder that has just failed twice; it needs no new object to recover, and the
    // file it now creates gets the full schema.
    QCOMPARE(version(holder.database()), 41);
    QCOMPARE(holder.hashDao().getMaxFloor(), 0);
}

void TstAppDatabase::lockedFileReachesCallerAndIsRetried()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ostrel_database.db");
    SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // In the default rollback-journal mode an exclusive transaction keeps other connections from
    // reading as well as writing, so the holder is already stopped when it examines the file.
    other.exec("BEGIN EXCLUSIVE");
    other.exec("CREATE TABLE Other (x INTEGER)");

    AppDatabase holder(path);
    try {
        holder.database();
        QFAIL("opening a locked file succeeded");
    } catch (const SQLite::Exception& e) {
        QVERIFY2(QString(e.what()).contains("locked"), e.what());
    }
    QVERIFY(!holder.isOpen());
    // Ends the lock and takes the Other table with it. The file is left without a schema, so the
    // retry builds a new one and reports 41, although the other connection is still open.
    other.exec("ROLLBACK");
    QCOMPARE(version(holder.database()), 41);
}

void TstAppDatabase::transactionCommitsOrRollsBackWhole()
{
    AppDatabase holder(QStringLiteral(":memory:"));
    {
        // No database() call comes first: starting the transaction opens the holder, without which
        // hashDao() on the next line would throw.
        auto tx = holder.transaction();
        holder.hashDao().insert({1, QByteArray(32, 'a'), 1000});
        holder.dartDao().insert({std::nullopt, 5, QByteArray("p")});
        tx.commit();
    }
    QCOMPARE(holder.hashDao().getMaxFloor(), 1);
    try {
        // Declared inside the try block on purpose. When the failing statement throws, unwinding
        // destroys tx before the handler is entered, and its destruction without commit() rolls
        // back floor 2. The checks after the block therefore see the finished rollback.
        DbTransaction tx(holder);
        holder.hashDao().insert({2, QByteArray(32, 'b'), 2000});
        holder.database().exec("INSERT INTO NoSuchTable VALUES (1)"); // fails half way
        tx.commit();
        QFAIL("statement on a missing table succeeded");
    } catch (const SQLite::Exception&) {}
    QCOMPARE(holder.hashDao().getMaxFloor(), 1); // floor 2 went with the failure
    // The Dart row came from the first, committed transaction, so it must outlast the rollback of
    // the second.
    QVERIFY(holder.dartDao().pickOneItem().has_value());
}

void TstAppDatabase::nestedTransactionRollsBackOnlyItsPart()
{
    AppDatabase holder(QStringLiteral(":memory:"));
    // Constructing DbTransaction directly opens the holder too. The first one on a holder isn't
    // nested; one made while it is active is.
    DbTransaction outer(holder);
    QVERIFY(!outer.isNested());
    holder.hashDao().insert({1, QByteArray(32, 'a'), 1000});
    {
        DbTransaction inner(holder);
        QVERIFY(inner.isNested());
        holder.hashDao().insert({2, QByteArray(32, 'b'), 2000});
    } // not committed: only floor 2 is undone
    {
        // Each inner transaction lives in its own braces so that it ends before the outer one
        // commits; its commit() keeps floor 3 as part of the outer transaction.
        DbTransaction inner(holder);
        holder.hashDao().insert({3, QByteArray(32, 'c'), 3000});
        inner.commit();
    }
    outer.commit();
    // The maximum alone would be 3 even if floor 2 had survived, so floor 2 is looked up
    // separately. Of the three floors written, 1 and 3 remain.
    QCOMPARE(holder.hashDao().getMaxFloor(), 3);
    QVERIFY(!holder.hashDao().getHash(2).has_value());
    QVERIFY(holder.hashDao().getHash(1).has_value());
}

// Runs on QCoreApplication, so no display is needed. The .moc include that follows is required
// because a class with Q_OBJECT is declared in this source file. Slots defined further down still
// run, as moc goes by the class declaration.
QTEST_GUILESS_MAIN(TstAppDatabase)
#include "tst_app_database.moc"

void TstAppDatabase::filesAreOwnerOnly_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("mask"); // the process's umask while the file is opened
    // The masks are octal. 022 takes write permission from group and others but leaves them
    // reading, and 0 takes nothing, so neither yields private files by itself.
    QTest::newRow("new file, usual umask") << "new" << 022;
    QTest::newRow("new file, umask that takes nothing") << "new" << 0;
    QTest::newRow("new file in folders not made yet") << "missing folders" << 022;
    QTest::newRow("file an older build left readable") << "readable" << 0;
    QTest::newRow("files an older build left readable and still has open") << "readable, open" << 0;
}

// Every file of the database holds messages and payments; no other local user may read one,
// whatever the umask and whatever an older build left behind. SQLite gives the journal files the
// main file's mode, so they are checked as well.
void TstAppDatabase::filesAreOwnerOnly()
{
#ifndef Q_OS_UNIX
    QSKIP("file modes are checked on POSIX systems");
#else
    QFETCH(QString, profile);
    QFETCH(int, mask);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600. If stat fails, the
    // result is mode_t(-1), which equals no expected mode, so a missing file fails the check.
    const auto modeOf = [](const QString& path) {
        struct stat st
        {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    QTemporaryDir dir;
    const QString folder = profile == "missing folders" ? dir.filePath("a/b") : dir.path();
    const QString path = folder + "/ostrel_database.db";
    const QStringList files{path, path + "-wal", path + "-shm"};

    // The umask belongs to the whole process, and umask() returns the previous one. The guard puts
    // it back even when a failed check returns early, so later tests aren't affected.
    const mode_t before = ::umask(mode_t(mask));
    const auto restore = qScopeGuard([before] { ::umask(before); });
    std::unique_ptr<SQLite::Database> older;
    if (profile.startsWith("readable")) {
        older = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // The mode is stored in the file, and the table created next is a write that brings the
        // -wal and -shm files into being.
        older->exec("PRAGMA journal_mode = WAL");
        older->exec("CREATE TABLE Other (x INTEGER)");
        if (profile == "readable")
            older.reset(); // closed cleanly: the journal files are gone
        // Sets 0644 explicitly, so the starting point doesn't depend on the mode SQLite gave the
        // files.
        for (const QString& file : files) {
            if (QFile::exists(file))
                QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        }
        // Checks the set-up itself: with the older connection closed there must be no -wal file,
        // and with it open there must be one, or the two rows would test the same thing.
        QCOMPARE(QFile::exists(path + "-wal"), older != nullptr);
    }

    // In the last row the older connection stays open throughout, so the holder meets existing
    // journal files with mode 0644 and has to narrow those as well, not just the main file.
    AppDatabase holder(path);
    holder.database();
    holder.hashDao().insert({1, QByteArray(32, 'h'), 5}); // a write: the -wal file exists from here
    for (const QString& file : files) {
        const mode_t mode = modeOf(file);
        // The failure message prints the mode in base 8 so that it can be read against 0600.
        QVERIFY2(mode == 0600, qPrintable(QString("%1: %2").arg(file).arg(mode, 0, 8)));
    }
    // Both levels are checked, not only the innermost. Under umask 022 an ordinary mkdir with 0777
    // gives 0755, so 0700 shows that the mode was narrowed for each folder made.
    if (profile == "missing folders") {
        QCOMPARE(modeOf(dir.filePath("a")), mode_t(0700));
        QCOMPARE(modeOf(folder), mode_t(0700));
    }
    // Reading the row back shows that the database still works after the modes were tightened.
    QCOMPARE(holder.hashDao().getMaxFloor(), 1);
#endif
}
