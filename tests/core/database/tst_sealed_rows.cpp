// The queue's bodies and the drafts as stored: sealed under the local storage key for their own
// row, refused when changed, cut or moved, left alone while there is no key, and rows an older
// build stored in the clear are sealed when the key is there.

#include "core/crypto/local_seal.h"
#include "core/database/app_database.h"
#include "core/database/draft_dao.h"
#include "core/database/send_queue_dao.h"

#include <QTemporaryDir>
#include <QTest>
#include <SQLiteCpp/Statement.h>
#include <memory>

namespace {

// The 32-byte contacts are also written as hex into raw SQL, as x'0a0a...' blob literals.
const QByteArray contactA(32, '\x0a');
const QByteArray contactB(32, '\x0b');

SendItem textItem(const QByteArray& contact, const QByteArray& body)
{
    SendItem item;
    item.contact = contact;
    item.stamp = 1000;
    item.kind = SendItem::Kind::text;
    item.body = body;
    return item;
}

// Reads the first column of the first row as stored, past the DAOs and their unsealing. No row and
// a NULL both give an empty array. The bytes are copied because SQLite's pointer is good only
// while the statement lives. A number comes back as its text, so a count of 1 reads "1".
QByteArray column(AppDatabase& db, const std::string& sql)
{
    SQLite::Statement q(db.database(), sql);
    if (!q.executeStep() || q.getColumn(0).isNull())
        return {};
    const SQLite::Column c = q.getColumn(0);
    return QByteArray(static_cast<const char*>(c.getBlob()), c.getBytes());
}

// Writes raw bytes past the DAOs, so nothing seals them on the way; the SQL needs exactly one
// placeholder for the value.
void setBlob(AppDatabase& db, const std::string& sql, const QByteArray& value)
{
    SQLite::Statement q(db.database(), sql);
    q.bind(1, value.constData(), int(value.size()));
    q.exec();
}

} // namespace

// The tests keep their own pointer to the LocalSeal handed to the database, so changing the key
// through seal takes effect in the open DAOs at once. dir is declared before db and so outlives
// it, which keeps the folder in place until the database is closed.
class TestSealedRows : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;
    std::shared_ptr<LocalSeal> seal;

    QString path() const { return dir.filePath(QStringLiteral("ostrel_database.db")); }

private Q_SLOTS:
    // Runs before each test and each data row, giving it an empty file and a fresh key. The seal
    // is handed over before database() is first called here.
    void init()
    {
        QFile::remove(path());
        seal = std::make_shared<LocalSeal>();
        seal->setKey(LocalSeal::makeKey());
        db = std::make_unique<AppDatabase>(path());
        db->useSeal(seal);
        db->database();
    }
    // Closes the file before the next init() removes it; some platforms refuse to delete an open
    // file.
    void cleanup() { db.reset(); }

    void sealOpensOnlyForItsRowAndKey()
    {
        const QByteArray key = *LocalSeal::makeKey();
        const QByteArray text = QByteArrayLiteral("meet at nine");
        const QByteArray once = *LocalSeal::sealWith(key, text, "SendQueue:1");
        const QByteArray twice = *LocalSeal::sealWith(key, text, "SendQueue:1");
        // Sealing adds a fixed number of bytes: the 12 bytes of text become 12 + overhead.
        QCOMPARE(once.size(), text.size() + LocalSeal::overhead);
        QVERIFY(once != twice); // a fresh nonce each time
        QVERIFY(!once.contains(text));
        QCOMPARE(LocalSeal::openWith(key, once, "SendQueue:1").plain, text);
        // The row name is part of what is checked, so the right key with the wrong name gives
        // failed. A wrong key has its own status, otherKey, which tells rows of an earlier key
        // from damaged ones.
        QCOMPARE(LocalSeal::openWith(key, once, "SendQueue:2").status, LocalSeal::Opened::failed);
        QCOMPARE(LocalSeal::openWith(*LocalSeal::makeKey(), once, "SendQueue:1").status, LocalSeal::Opened::otherKey);
        const QByteArray empty = *LocalSeal::sealWith(key, QByteArray(), "Draft:x");
        // An empty text is a valid content, so callers must look at the status: an empty plain
        // alone does not say that opening failed.
        const LocalSeal::Result opened = LocalSeal::openWith(key, empty, "Draft:x");
        QCOMPARE(opened.status, LocalSeal::Opened::ok);
        QVERIFY(opened.plain.isEmpty());
    }

    void tamperedRowIsRefused_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("how");
        // Two tables times three changes give six data rows, each with a database of its own from
        // init().
        for (const char* table : {"SendQueue", "Draft"}) {
            for (const char* how : {"flipped byte", "swapped with another row", "truncated"})
                QTest::addRow("%s, %s", table, how) << QString::fromLatin1(table) << QString::fromLatin1(how);
        }
    }
    // The one changed row reads as absent; its neighbour still reads as it was typed, and no read
    // ever gives another row's text.
    void tamperedRowIsRefused()
    {
        QFETCH(QString, table);
        QFETCH(QString, how);
        SendQueueDao& queue = db->sendQueueDao();
        DraftDao& drafts = db->draftDao();
        // Contact A's row is the one to be changed and contact B's the untouched neighbour, in
        // both tables whichever one is under test.
        const qint64 first = queue.insert(textItem(contactA, "first queued text"));
        const qint64 second = queue.insert(textItem(contactB, "second queued text"));
        drafts.store(contactA, QStringLiteral("draft for A"), 1);
        drafts.store(contactB, QStringLiteral("draft for B"), 1);

        const bool inQueue = table == QLatin1String("SendQueue");
        const std::string select = inQueue
            ? "SELECT body FROM SendQueue WHERE id = " + std::to_string(first)
            : "SELECT text FROM Draft WHERE contact = x'" + contactA.toHex().toStdString() + "'";
        const std::string update = inQueue
            ? "UPDATE SendQueue SET body = ? WHERE id = " + std::to_string(first)
            : "UPDATE Draft SET text = ? WHERE contact = x'" + contactA.toHex().toStdString() + "'";
        QByteArray stored = column(*db, select);
        if (how == QLatin1String("flipped byte")) {
            // Flips a single bit in the middle and keeps the length, so a length check alone could
            // not notice it.
            stored[stored.size() / 2] = char(stored[stored.size() / 2] ^ 0x01);
        } else if (how == QLatin1String("truncated")) {
            stored.chop(1);
        } else {
            // B's bytes are intact and sealed under the same key. They can be refused in A's row
            // only because the seal is bound to the row it was made for.
            stored =
                column(*db,
                       inQueue ? "SELECT body FROM SendQueue WHERE id = " + std::to_string(second)
                               : "SELECT text FROM Draft WHERE contact = x'" + contactB.toHex().toStdString() + "'");
        }
        setBlob(*db, update, stored);

        if (inQueue) {
            // The single read, the full list, the list by contact and the active list must each
            // leave the row out. One bad row must not make a list fail as a whole, so B's item is
            // still expected.
            QVERIFY(!queue.item(first));
            const QList<SendItem> all = queue.items();
            QCOMPARE(all.size(), 1);
            QCOMPARE(all.first().id, second);
            QCOMPARE(all.first().body, QByteArray("second queued text"));
            QVERIFY(queue.itemsFor(contactA).isEmpty());
            QCOMPARE(queue.activeItems().size(), 1);
        } else {
            // A draft that does not open reads as no text. The queue still has both items, since
            // only the Draft table was changed.
            QCOMPARE(drafts.text(contactA), QString());
            QCOMPARE(drafts.text(contactB), QStringLiteral("draft for B"));
            QCOMPARE(queue.items().size(), 2);
        }
    }

    // What a build before the seal stored in the clear (its tables had no marker column) is read
    // as it is, then sealed in place, and reads the same afterwards.
    void olderRowsAreSealed()
    {
        // The database from init() already has a file at this path, so it is closed and removed
        // before the older tables are made.
        db.reset();
        QFile::remove(path());
        {
            // This connection gets no seal, and the block ends its life before the file is opened
            // again below.
            AppDatabase older(path());
            SQLite::Database& c = older.database();
            c.exec("CREATE TABLE SendQueue (id INTEGER PRIMARY KEY AUTOINCREMENT, contact BLOB NOT NULL, "
                   "stamp INTEGER NOT NULL, kind INTEGER NOT NULL, body BLOB, name TEXT, mime TEXT, "
                   "state INTEGER NOT NULL, reason INTEGER NOT NULL, note TEXT, dart INTEGER, copyid BLOB, "
                   "copystamp INTEGER, builtat INTEGER)");
            c.exec("INSERT INTO SendQueue (contact, stamp, kind, body, name, mime, state, reason) VALUES "
                   "(x'"
                   + contactA.toHex().toStdString()
                   + "', 5, 1, CAST('old file bytes' AS BLOB), 'a.txt', "
                     "'text/plain', 0, 0)");
            c.exec("CREATE TABLE Draft (contact BLOB PRIMARY KEY, text TEXT NOT NULL, stamp INTEGER NOT NULL)");
            c.exec("INSERT INTO Draft VALUES (x'" + contactA.toHex().toStdString() + "', 'old draft', 5)");
        }
        db = std::make_unique<AppDatabase>(path());
        db->useSeal(seal);
        db->database();
        // Read before the sealing pass: rows in the clear must already be usable through the DAOs.
        QCOMPARE(db->sendQueueDao().items().first().body, QByteArray("old file bytes"));
        QCOMPARE(db->draftDao().text(contactA), QStringLiteral("old draft"));
        // 14 is the length of "old file bytes". The same number is expected again after sealing,
        // although the stored body is then longer by the seal's overhead.
        QCOMPARE(db->sendQueueDao().fileSizesFor(contactA).value(1), qint64(14));

        db->sealStoredRows();
        const QByteArray body = column(*db, "SELECT body FROM SendQueue");
        // A sealed value starts with the version byte, followed by content in which the old text
        // can no longer be found.
        QCOMPARE(body.at(0), LocalSeal::version);
        QVERIFY(!body.contains("old file bytes"));
        QVERIFY(!column(*db, "SELECT text FROM Draft").contains("old draft"));
        // group_concat joins the markers of all rows and skips NULLs, so "1" means one marked row;
        // an unmarked NULL would give an empty result.
        QCOMPARE(column(*db, "SELECT group_concat(sealed) FROM SendQueue"), QByteArray("1"));
        QCOMPARE(db->sendQueueDao().items().first().body, QByteArray("old file bytes"));
        QCOMPARE(db->sendQueueDao().fileSizesFor(contactA).value(1), qint64(14));
        QCOMPARE(db->draftDao().text(contactA), QStringLiteral("old draft"));
        // Every connection overwrites what it deletes and keeps temporary data in memory.
        QCOMPARE(db->database().execAndGet("PRAGMA secure_delete").getInt(), 1);
        QCOMPARE(db->database().execAndGet("PRAGMA temp_store").getInt(), 2);
    }

    // Without the key: a new item is refused with a reason, a draft is not written, and the rows
    // already sealed are neither read nor changed, not even by the sealing pass.
    void withoutKeyNothingSealedIsTouched()
    {
        const qint64 id = db->sendQueueDao().insert(textItem(contactA, "sealed before the lock"));
        db->draftDao().store(contactA, QStringLiteral("draft before the lock"), 1);
        // The raw bytes are kept to compare after the pass, since with the key gone the DAOs
        // cannot show whether the rows changed.
        const QByteArray body = column(*db, "SELECT body FROM SendQueue");
        const QByteArray draft = column(*db, "SELECT text FROM Draft");
        const std::optional<QByteArray> key = LocalSeal::makeKey();

        // Only the key is taken away; the database stays open with the same seal object.
        seal->setKey(std::nullopt);
        try {
            db->sendQueueDao().insert(textItem(contactA, "typed while locked"));
            // Reached only if insert() did not throw. The item must be refused loudly so that the
            // caller can tell the user.
            QFAIL("an item was stored without the key");
        } catch (const std::runtime_error& e) {
            QVERIFY(QByteArray(e.what()).contains("local storage key"));
        }
        // Unlike insert(), store() does not throw here. The earlier draft stays in place, as the
        // byte comparison below shows.
        db->draftDao().store(contactA, QStringLiteral("typed while locked"), 2);
        QVERIFY(db->sendQueueDao().items().isEmpty());
        QVERIFY(!db->sendQueueDao().item(id));
        QCOMPARE(db->draftDao().text(contactA), QString());
        // A missing key is not the same as a wrong one: the pass must keep these rows, because
        // they can open again once their key is back. Under a different key it deletes them, as
        // rowsOfAnEarlierKeyAreDropped shows.
        db->sealStoredRows();
        QCOMPARE(column(*db, "SELECT body FROM SendQueue"), body);
        QCOMPARE(column(*db, "SELECT text FROM Draft"), draft);
        QCOMPARE(column(*db, "SELECT count(*) FROM SendQueue"), QByteArray::number(1));
    }

    // Rows sealed under an earlier key can never open again: they read as absent, and the
    // sealing pass removes them with the upload kept beside them.
    void rowsOfAnEarlierKeyAreDropped()
    {
        const qint64 id = db->sendQueueDao().insert(textItem(contactA, "earlier account's text"));
        // Gives the item a row in SendQueueUpload, so the test can see that removing the item
        // leaves no orphan there.
        db->sendQueueDao().keepUpload(id, "already encrypted packet");
        db->draftDao().store(contactA, QStringLiteral("earlier account's draft"), 1);

        // Replacing the key deletes nothing by itself; the rows are only hidden from reads until
        // sealStoredRows() runs.
        seal->setKey(LocalSeal::makeKey());
        QVERIFY(db->sendQueueDao().items().isEmpty());
        QCOMPARE(db->draftDao().text(contactA), QString());
        db->sealStoredRows();
        // Counted with raw SQL, because the DAOs already reported nothing before the rows were
        // deleted.
        QCOMPARE(column(*db, "SELECT count(*) FROM SendQueue"), QByteArray("0"));
        QCOMPARE(column(*db, "SELECT count(*) FROM SendQueueUpload"), QByteArray("0"));
        QCOMPARE(column(*db, "SELECT count(*) FROM Draft"), QByteArray("0"));
        // The new key works as usual.
        const qint64 next = db->sendQueueDao().insert(textItem(contactA, "new account's text"));
        QCOMPARE(db->sendQueueDao().item(next)->body, QByteArray("new account's text"));
    }
};

QTEST_GUILESS_MAIN(TestSealedRows)
#include "tst_sealed_rows.moc"
