/*
 * Writes a populated SQLite database and then breaks it in one chosen way: raw bytes over parts of
 * the file, a changed user_version, or another database's WAL beside it. The filling ends with a
 * checkpoint, because the page search and the overwriting work on the main file directly and would
 * miss rows still in a WAL. To hit a given table, its root page is looked up through SQLite and
 * its leaves are then found by walking the b-tree bytes. The overwriting bytes come from fixed
 * seeds or page numbers.
 */
#include "support/damaged_files.h"

#include "core/database/app_database.h"
#include "core/database/contact_dao.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <stdexcept>

namespace damaged_files {

namespace {

// Page offsets are computed from this, so it has to equal the page size of the files being
// damaged; otherwise the walk and the overwrites land in the wrong place.
constexpr int pageSize = 4096;

// The same length and seed give the same bytes. The bound is exclusive, so values run from 0 to
// 255.
QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(n, '\0');
    for (char& b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

// Opening for reading and writing keeps the rest of the file. A failed open or seek, or a short
// write, throws, so a test cannot go on with an undamaged file.
void overwrite(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(offset) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot damage " + path.toStdString());
}

// Page numbers start at 1, as in SQLite: page 3 is bytes 8192 to 12287.
QByteArray page(const QByteArray& file, int number) { return file.mid(qsizetype(number - 1) * pageSize, pageSize); }

} // namespace

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<ContactModel> sampleContacts()
{
    QList<ContactModel> contacts;
    for (int i = 1; i <= 12; ++i) {
        ContactModel c;
        // Addresses are 32 equal bytes, 0x41 for the first contact to 0x4C for the twelfth;
        // fillDatabase() builds its senders from the same range.
        c.address = QByteArray(32, char(0x40 + i));
        c.stamp = 1'700'000'000'000LL + i;
        c.tag = QStringLiteral("Friend %1 \u00b7 \u670b\u53cb").arg(i);
        // Optional fields are set on some contacts only, here 3, 6, 9 and 12, so both the filled
        // and the unset case are stored.
        if (i % 3 == 0)
            c.publickey = QByteArray(294, char(i));
        c.lastseen = 1'700'000'500'000LL + i * 1000;
        c.lasttime = 1'700'000'400'000LL + i * 1000;
        c.groupid = i % 4;
        c.importance = i % 4;
        c.icon = i % 7;
        if (i % 2 == 0)
            c.notifyText = QStringLiteral("ping %1").arg(i);
        contacts.append(c);
    }
    return contacts;
}

void fillDatabase(const QString& path, int records)
{
    AppDatabase db(path);
    SQLite::Database& c = db.database();
    // One transaction around all the inserts, so that thousands of rows do not each pay for their
    // own commit.
    auto tx = db.transaction();
    for (const ContactModel& contact : sampleContacts())
        db.contactDao().insertOrReplace(contact);
    SQLite::Statement record(
        c,
        "INSERT INTO Record (txid, floor, used, usedby, recipient, sender, stamp, "
        "value, direction, encrypted, text, test) VALUES (?, ?, 0, NULL, ?, ?, ?, ?, 0, ?, NULL, '')");
    SQLite::Statement hash(c, "INSERT INTO Hash (floor, hash, time) VALUES (?, ?, ?)");
    const QByteArray me(32, '\x01');
    for (int i = 1; i <= records; ++i) {
        // Padded with zeros to 36 bytes, so each row gets a distinct key of equal length: record 7
        // is 35 zeros and a 7.
        const QByteArray txid = QByteArray::number(i).rightJustified(36, '0');
        record.bind(1, txid.constData(), int(txid.size()));
        record.bind(2, i);
        record.bind(3, me.constData(), int(me.size()));
        // Picks one of the sample contacts: record 1 gives 0x42, record 11 gives 0x4C and record
        // 12 wraps round to 0x41.
        const QByteArray sender(32, char(0x40 + 1 + i % 12));
        record.bind(4, sender.constData(), int(sender.size()));
        record.bind(5, static_cast<int64_t>(1'700'000'000'000LL + i));
        record.bind(6, static_cast<int64_t>(1000 + i));
        // The bulk of each row. With the id and the two addresses a row holds at least 300 bytes,
        // so at most 13 fit on a page and 3000 records need more than 230 leaf pages.
        const QByteArray encrypted = randomBytes(200, quint32(i));
        record.bind(7, encrypted.constData(), int(encrypted.size()));
        record.exec();
        record.reset();
        const QByteArray h = randomBytes(32, quint32(100000 + i));
        hash.bind(1, i);
        hash.bind(2, h.constData(), int(h.size()));
        hash.bind(3, static_cast<int64_t>(1'700'000'000'000LL + i * 1000));
        hash.exec();
        hash.reset();
    }
    tx.commit();
    // Everything into the file itself: the damage is written into the file, not a WAL.
    c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Gives 0 when the name is not in the schema; real pages start at 1.
int rootPageOf(const QString& path, const QString& table)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT rootpage FROM sqlite_master WHERE name = ?");
    q.bind(1, table.toStdString());
    return q.executeStep() ? q.getColumn(0).getInt() : 0;
}

// Walks breadth first, adding children from left to right. All leaves of a b-tree lie at the same
// depth, so they come out in key order.
QList<int> leafPages(const QString& path, int rootPage)
{
    const QByteArray file = fileBytes(path);
    QList<int> leaves;
    QList<int> todo{rootPage};
    while (!todo.isEmpty()) {
        const int number = todo.takeFirst();
        const QByteArray p = page(file, number);
        // Page 1 starts with the 100-byte file header, and its b-tree header follows that.
        const int header = number == 1 ? 100 : 0;
        const auto* bytes = reinterpret_cast<const uchar*>(p.constData());
        const int type = bytes[header];
        // In the SQLite format 13 is a table leaf and 10 an index leaf; 5 and 2 below are the
        // interior pages of each.
        if (type == 13 || type == 10) {
            leaves.append(number);
            continue;
        }
        if (type != 5 && type != 2)
            continue;
        const int cells = qFromBigEndian<quint16>(bytes + header + 3);
        for (int i = 0; i < cells; ++i) {
            // The cell pointers follow the 12-byte interior header, two bytes each and counted
            // from the start of the page: for i = 2 the pointer is at byte 16, or 116 on page 1.
            // An interior cell begins with the number of its left child.
            const int cell = qFromBigEndian<quint16>(bytes + header + 12 + 2 * i);
            todo.append(int(qFromBigEndian<quint32>(bytes + cell)));
        }
        // The right-most child has no cell of its own. Its keys are the largest, so it goes in
        // last.
        todo.append(int(qFromBigEndian<quint32>(bytes + header + 8)));
    }
    return leaves;
}

void garblePage(const QString& path, int page)
{
    overwrite(path, qint64(page - 1) * pageSize, randomBytes(pageSize, quint32(page)));
}

void damage(const QString& path, Damage kind)
{
    switch (kind) {
    case Damage::randomBytesMidFile: {
        const qint64 size = QFile(path).size();
        overwrite(path, size / 2, randomBytes(512, 1));
        break;
    }
    case Damage::recordLeafPages: {
        const QList<int> leaves = leafPages(path, rootPageOf(path, QStringLiteral("Record")));
        // The step below is a quarter of the leaf count: 240 leaves damage indexes 1, 61, 121 and
        // 181. With fewer than 4 leaves the step would be 0 and the loop would not end; from 8 on
        // it is at least 2, so undamaged leaves remain between the damaged ones.
        if (leaves.size() < 8)
            throw std::runtime_error("Record has too few leaf pages to damage");
        for (int i = 1; i < leaves.size(); i += leaves.size() / 4)
            overwrite(path, qint64(leaves[i] - 1) * pageSize, randomBytes(pageSize, quint32(leaves[i])));
        break;
    }
    case Damage::contactRootPage: {
        const int root = rootPageOf(path, QStringLiteral("Contact"));
        overwrite(path, qint64(root - 1) * pageSize, randomBytes(pageSize, 7));
        break;
    }
    case Damage::versionDown:
    case Damage::versionUp: {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec(kind == Damage::versionDown ? "PRAGMA user_version = 7" : "PRAGMA user_version = 42");
        // Moves the new version into the main file in case the database is in WAL mode.
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        break;
    }
    case Damage::foreignWal: {
        // Another database of the same page size, whose last writes are still in its WAL.
        const QString other = path + ".other";
        {
            SQLite::Database db(other.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec("PRAGMA journal_mode = WAL");
            // Without automatic checkpoints the inserted rows stay in the WAL, which is what gets
            // copied.
            db.exec("PRAGMA wal_autocheckpoint = 0");
            db.exec("CREATE TABLE Other (a INTEGER PRIMARY KEY, b BLOB)");
            for (int i = 0; i < 300; ++i)
                db.exec("INSERT INTO Other (b) VALUES (randomblob(300))");
            // QFile::copy() does not overwrite, so an existing WAL has to go first.
            QFile::remove(path + "-wal");
            if (!QFile::copy(other + "-wal", path + "-wal"))
                throw std::runtime_error("cannot copy the other WAL");
            // Closing the other database would checkpoint and delete its WAL: the copy is made first.
        }
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(other + QLatin1String(suffix));
        break;
    }
    case Damage::notADatabase: {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot damage " + path.toStdString());
        f.write(randomBytes(64 * 1024, 3));
        break;
    }
    }
}

} // namespace damaged_files
