/*
 * Keeps a chain's floors, keys, gift times and waiting records in four SQLite tables and reads
 * them back whole. Bytes pass through two blob helpers, and a floor's records are packed into a
 * single column. Public save methods that touch several rows open the transaction; the private
 * writers rely on it, and leaving before commit rolls everything back. Failed statements throw
 * SQLite::Exception to the caller.
 */
#include "devnode/devnode_store.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace {

// Copies the bytes out, because SQLite's pointer is only good until the statement steps again.
QByteArray blob(const SQLite::Column& c)
{
    if (c.isNull())
        return {};
    return QByteArray(static_cast<const char*>(c.getBlob()), c.getBytes());
}

// Indexes count from 1. The bytes are copied by bind, so a temporary such as the result of
// packRecords may be passed.
void bindBlob(SQLite::Statement& s, int index, const QByteArray& bytes)
{
    s.bind(index, bytes.constData(), int(bytes.size()));
}

// Records of one floor are kept as one blob of length-prefixed records, so a floor is one row.
QByteArray packRecords(const QList<QByteArray>& records)
{
    QByteArray out;
    for (const QByteArray& r : records) {
        const quint32 n = quint32(r.size());
        // Highest byte first, as unpackRecords reads it: a record of 300 bytes gets the prefix 0,
        // 0, 1, 44.
        const char len[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        out.append(len, 4);
        out += r;
    }
    return out;
}

QList<QByteArray> unpackRecords(const QByteArray& packed)
{
    QList<QByteArray> out;
    qsizetype pos = 0;
    while (pos + 4 <= packed.size()) {
        const uchar* p = reinterpret_cast<const uchar*>(packed.constData()) + pos;
        const quint32 n = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        pos += 4;
        // Compared with what is left after the prefix: in 10 packed bytes a first length of 8
        // fails, since only 6 remain. A length of 0 passes and gives an empty record.
        if (qsizetype(n) > packed.size() - pos)
            break; // a damaged row: keep what is whole
        out.append(packed.mid(pos, n));
        pos += n;
    }
    return out;
}

} // namespace

DevnodeStore::DevnodeStore(const QString& path)
    : _db(std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE))
{
    // Has to run before the transaction opens, as SQLite cannot switch to WAL inside one.
    _db->exec("PRAGMA journal_mode = WAL");
    // With WAL, a power cut may lose the latest commits but does not corrupt the file. The setting
    // belongs to the connection, so it is made at each opening.
    _db->exec("PRAGMA synchronous = NORMAL");
    SQLite::Transaction t(*_db);
    _db->exec("CREATE TABLE IF NOT EXISTS Floor (number INTEGER PRIMARY KEY, prev BLOB NOT NULL,"
              " hash BLOB NOT NULL, time INTEGER NOT NULL, records BLOB NOT NULL)");
    _db->exec("CREATE TABLE IF NOT EXISTS PublicKey (address BLOB PRIMARY KEY, key BLOB NOT NULL)");
    _db->exec("CREATE TABLE IF NOT EXISTS Gift (address BLOB PRIMARY KEY, time INTEGER NOT NULL)");
    _db->exec("CREATE TABLE IF NOT EXISTS Pending (seq INTEGER PRIMARY KEY, record BLOB NOT NULL)");
    t.commit();
}

// Defined here because the header only forward-declares SQLite::Database, and unique_ptr needs the
// full type to delete it.
DevnodeStore::~DevnodeStore() = default;

QList<DevnodeFloor> DevnodeStore::loadFloors()
{
    QList<DevnodeFloor> out;
    // The gap check needs this order: rows 1, 2 and 4 give floors 1 and 2, because 4 is not 2 + 1.
    SQLite::Statement q(*_db, "SELECT number, prev, hash, time, records FROM Floor ORDER BY number");
    while (q.executeStep()) {
        DevnodeFloor f;
        f.number = q.getColumn(0).getInt();
        // The chain must be contiguous from floor 1; anything after a gap is not used.
        if (f.number != out.size() + 1)
            break;
        f.prevHash = blob(q.getColumn(1));
        f.hash = blob(q.getColumn(2));
        f.timeSeconds = q.getColumn(3).getInt64();
        f.records = unpackRecords(blob(q.getColumn(4)));
        out.append(f);
    }
    return out;
}

QHash<QByteArray, QByteArray> DevnodeStore::loadKeys()
{
    QHash<QByteArray, QByteArray> out;
    SQLite::Statement q(*_db, "SELECT address, key FROM PublicKey");
    while (q.executeStep())
        out.insert(blob(q.getColumn(0)), blob(q.getColumn(1)));
    return out;
}

QHash<QByteArray, qint64> DevnodeStore::loadGifts()
{
    QHash<QByteArray, qint64> out;
    SQLite::Statement q(*_db, "SELECT address, time FROM Gift");
    while (q.executeStep())
        out.insert(blob(q.getColumn(0)), q.getColumn(1).getInt64());
    return out;
}

QList<QByteArray> DevnodeStore::loadPending()
{
    QList<QByteArray> out;
    SQLite::Statement q(*_db, "SELECT record FROM Pending ORDER BY seq");
    while (q.executeStep())
        out.append(blob(q.getColumn(0)));
    return out;
}

void DevnodeStore::saveFloor(const DevnodeFloor& floor, const QList<QByteArray>& pending)
{
    SQLite::Transaction t(*_db);
    _writeFloor(floor);
    _writePending(pending);
    t.commit();
}

void DevnodeStore::saveFloors(const QList<DevnodeFloor>& floors)
{
    SQLite::Transaction t(*_db);
    for (const DevnodeFloor& f : floors)
        _writeFloor(f);
    t.commit();
}

// Runs inside the caller's transaction. A row with the same number is overwritten instead of
// failing on the primary key.
void DevnodeStore::_writeFloor(const DevnodeFloor& floor)
{
    SQLite::Statement s(*_db,
                        "INSERT OR REPLACE INTO Floor (number, prev, hash, time, records)"
                        " VALUES (?, ?, ?, ?, ?)");
    s.bind(1, floor.number);
    bindBlob(s, 2, floor.prevHash);
    bindBlob(s, 3, floor.hash);
    s.bind(4, static_cast<int64_t>(floor.timeSeconds));
    bindBlob(s, 5, packRecords(floor.records));
    s.exec();
}

void DevnodeStore::replaceFloorsFrom(qint32 number, const QList<DevnodeFloor>& floors, const QList<QByteArray>& pending)
{
    SQLite::Transaction t(*_db);
    // Deleting first matters when the new run is shorter: replacing from 5 in a chain of 8 with
    // two floors must not leave the old 7 and 8 behind.
    SQLite::Statement s(*_db, "DELETE FROM Floor WHERE number >= ?");
    s.bind(1, number);
    s.exec();
    for (const DevnodeFloor& f : floors)
        _writeFloor(f);
    _writePending(pending);
    t.commit();
}

void DevnodeStore::appendPending(const QByteArray& record)
{
    // COALESCE turns the NULL maximum of an empty table into 0, so the first record gets 1; after
    // 1 to 3 the next gets 4.
    SQLite::Statement s(*_db,
                        "INSERT INTO Pending (seq, record) VALUES"
                        " ((SELECT COALESCE(MAX(seq), 0) + 1 FROM Pending), ?)");
    bindBlob(s, 1, record);
    s.exec();
}

void DevnodeStore::saveKey(const QByteArray& address, const QByteArray& key)
{
    SQLite::Statement s(*_db, "INSERT OR REPLACE INTO PublicKey (address, key) VALUES (?, ?)");
    bindBlob(s, 1, address);
    bindBlob(s, 2, key);
    s.exec();
}

void DevnodeStore::saveGift(const QByteArray& address, qint64 ms)
{
    SQLite::Statement s(*_db, "INSERT OR REPLACE INTO Gift (address, time) VALUES (?, ?)");
    bindBlob(s, 1, address);
    s.bind(2, static_cast<int64_t>(ms));
    s.exec();
}

void DevnodeStore::savePending(const QList<QByteArray>& pending)
{
    SQLite::Transaction t(*_db);
    _writePending(pending);
    t.commit();
}

// Rewrites the whole list, numbered from 1 in list order. Needs the caller's transaction, or a
// failure after the delete would lose waiting records.
void DevnodeStore::_writePending(const QList<QByteArray>& pending)
{
    _db->exec("DELETE FROM Pending");
    SQLite::Statement s(*_db, "INSERT INTO Pending (seq, record) VALUES (?, ?)");
    for (qsizetype i = 0; i < pending.size(); ++i) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        s.reset();
        s.bind(1, static_cast<int64_t>(i + 1));
        bindBlob(s, 2, pending.at(i));
        s.exec();
    }
}
