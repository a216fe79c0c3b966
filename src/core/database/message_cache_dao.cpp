/*
 * Caches message contents in sealed bundles, each covering 128 consecutive rowids of Record, with
 * a two-word mask in clear columns that tells which rows a bundle holds. contents() opens each
 * bundle it needs once and picks entries by rowid and a salted check of the txid. store() and
 * removeRows() group their changes by bundle and hand them, inside the transaction of _write(), to
 * _rewrite(), which opens, merges and seals a bundle anew. The mask, the seal's identity and the
 * order of the plaintext depend on one another and have to change together.
 */
#include "core/database/message_cache_dao.h"

#include "core/database/app_database.h"
#include "core/models/varint.h"
#include "core/platform/log_db.h"

#include <QLoggingCategory>
#include <QMap>
#include <QRandomGenerator>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <openssl/sha.h>
#include <sqlite3.h>

#include <bit>
#include <cstring>
#include <stdexcept>

namespace {

// The view borrows SQLite's memory and ends when the statement is stepped or reset; copy what must
// live longer.
QByteArrayView viewOf(const SQLite::Column& column)
{
    return QByteArrayView(static_cast<const char*>(column.getBlob()), column.getBytes());
}

// Rowid 300 lies in bundle 2 (rowids 256 to 383) at bit 44.
qint64 bundleOf(qint64 rowid) { return rowid / MessageCacheDao::bundleRows; }
// Bits 0 to 63 belong to the first mask word (column low), bits 64 to 127 to the second (column
// high).
int bitOf(qint64 rowid) { return int(rowid % MessageCacheDao::bundleRows); }

// Plaintext of opened bundles, wiped when they are no longer needed.
struct OpenedBundles
{
    QHash<qint64, QByteArray> plain; // empty: the bundle did not open
    ~OpenedBundles()
    {
        for (QByteArray& p : plain)
            p.fill('\0');
    }
};

} // namespace

// The two uncached statements test the mask bit in SQL: for rowid 200, 200 % 128 = 72 picks high,
// and 200 % 64 = 8 is the shift within it. A row without a bundle passes NOT EXISTS as well. The
// older one continues below a (stamp, txid) pair: the test on stamp <= ?1 bounds the range, and
// the second condition drops rows of the same stamp whose txid is not smaller.
MessageCacheDao::MessageCacheDao(SQLite::Database& connection)
    : _connection(connection),
      _lookup(connection,
              "SELECT r.rowid, c.low, c.high, c.body FROM Record r "
              "LEFT JOIN MessageCache c ON c.bundle = r.rowid / 128 WHERE r.txid = ?"),
      _rowidOf(connection, "SELECT rowid FROM Record WHERE txid = ?"),
      _owner(connection, "SELECT txid, sender, stamp FROM Record WHERE rowid = ?"),
      _bundle(connection, "SELECT low, high, body FROM MessageCache WHERE bundle = ?"),
      _put(connection, "INSERT OR REPLACE INTO MessageCache (bundle, low, high, body) VALUES (?, ?, ?, ?)"),
      _delete(connection, "DELETE FROM MessageCache WHERE bundle = ?"),
      _uncachedNewest(connection,
                      "SELECT r.rowid AS arrival, r.* FROM Record r "
                      "WHERE NOT EXISTS (SELECT 1 FROM MessageCache c WHERE c.bundle = r.rowid / 128 "
                      "AND (CASE WHEN r.rowid % 128 < 64 THEN c.low ELSE c.high END >> (r.rowid % 64)) & 1) "
                      "ORDER BY r.stamp DESC, r.txid DESC LIMIT ?1"),
      _uncachedOlder(connection,
                     "SELECT r.rowid AS arrival, r.* FROM Record r WHERE r.stamp <= ?1 "
                     "AND (r.stamp < ?1 OR r.txid < ?2) "
                     "AND NOT EXISTS (SELECT 1 FROM MessageCache c WHERE c.bundle = r.rowid / 128 "
                     "AND (CASE WHEN r.rowid % 128 < 64 THEN c.low ELSE c.high END >> (r.rowid % 64)) & 1) "
                     "ORDER BY r.stamp DESC, r.txid DESC LIMIT ?3")
{
    static_assert(bundleRows == 128, "the statements and the mask assume 128 rows to a bundle");
}

int MessageCacheDao::countOf(const Mask& mask) { return std::popcount(mask[0]) + std::popcount(mask[1]); }

// Binds a sealed body to its bundle number and its mask, so a body does not open when the clear
// columns beside it differ from those it was sealed with. The three words are appended at a fixed
// width of 8 bytes, highest byte first; bundle 2 becomes seven zero bytes and a 2.
QByteArray MessageCacheDao::identityOf(qint64 bundle, const Mask& mask)
{
    QByteArray identity = QByteArrayLiteral("MessageCache:");
    for (const quint64 word : {quint64(bundle), mask[0], mask[1]})
        for (int shift = 56; shift >= 0; shift -= 8)
            identity.append(char(word >> shift));
    return identity;
}

// The first checkSize bytes of SHA-256 over salt and txid. A txid beyond 64 bytes counts by its
// first 64 only, which keeps the copy within the buffer. The salt has to have its full saltSize
// bytes, because the hash covers that many.
QByteArray MessageCacheDao::checkOf(QByteArrayView salt, QByteArrayView txid)
{
    unsigned char input[saltSize + 64];
    unsigned char digest[SHA256_DIGEST_LENGTH];
    const qsizetype used = std::min<qsizetype>(txid.size(), 64);
    std::memcpy(input, salt.data(), std::min<qsizetype>(salt.size(), saltSize));
    std::memcpy(input + saltSize, txid.data(), size_t(used));
    SHA256(input, size_t(saltSize + used), digest);
    return QByteArray(reinterpret_cast<const char*>(digest), checkSize);
}

// The result holds views into plain, so plain must outlive it and stay unchanged while it is used.
std::optional<MessageCacheDao::Opened> MessageCacheDao::parse(QByteArrayView plain, qint64 bundle, const Mask& mask)
{
    Opened opened;
    if (!parse(plain, bundle, mask, opened))
        return std::nullopt;
    return opened;
}

// Reads the layout that _rewrite() writes: the salt, then for each set mask bit, lowest first, a
// check, a varint length and the content. The rowids are not stored but follow from the mask. On
// false, opened may be partly filled and is not to be used.
bool MessageCacheDao::parse(QByteArrayView plain, qint64 bundle, const Mask& mask, Opened& opened)
{
    // One item for each set bit, so the pointer that advances once per bit below stays within the
    // list.
    opened.items.resize(countOf(mask));
    if (plain.size() < saltSize)
        return false;
    opened.salt = plain.first(saltSize);
    QByteArrayView rest = plain.sliced(saltSize);
    Item* next = opened.items.data();
    for (int word = 0; word < 2; ++word) {
        // bits &= bits - 1 clears the lowest set bit: 1010 gives bit 1, then 1000 gives bit 3,
        // then the loop ends.
        for (quint64 bits = mask[size_t(word)]; bits != 0; bits &= bits - 1) {
            Item& item = *next++;
            // In bundle 2, bit 8 of the second word is rowid 256 + 64 + 8 = 328.
            item.rowid = bundle * bundleRows + word * 64 + std::countr_zero(bits);
            quint64 size = 0;
            if (rest.size() < checkSize)
                return false;
            item.check = rest.first(checkSize);
            rest = rest.sliced(checkSize);
            // The length is compared unsigned, before the cast to qsizetype, so a huge value
            // cannot turn negative and pass.
            if (!varint::take(rest, size) || size > quint64(rest.size()))
                return false;
            item.content = rest.first(qsizetype(size));
            rest = rest.sliced(qsizetype(size));
        }
    }
    // Bytes left over mean that body and mask do not agree, and the whole bundle is refused.
    return rest.isEmpty();
}

// The column high tells the bundle shape from the older one. The check runs until it has succeeded
// once for this object; a throw leaves the flag unset.
void MessageCacheDao::_ensureTable()
{
    if (_tableReady)
        return;
    bool current = _connection.tableExists("MessageCache");
    if (current) {
        SQLite::Statement columns(_connection, "SELECT 1 FROM pragma_table_info('MessageCache') WHERE name = 'high'");
        current = columns.executeStep();
    }
    if (!current) {
        // Missing, or a row per message as earlier builds kept it: the cache starts empty.
        _write(true, [this] {
            // Looked at again under the write lock, because the first look was made without it.
            if (_connection.tableExists("MessageCache")) {
                SQLite::Statement columns(_connection,
                                          "SELECT 1 FROM pragma_table_info('MessageCache') WHERE name = 'high'");
                if (columns.executeStep())
                    return; // another connection made it meanwhile
                // SQLite refuses to drop a table while a statement is still active on the
                // connection, so the query is reset first.
                columns.reset();
                _connection.exec("DROP TABLE MessageCache");
                qCInfo(lcDb) << "the message cache of an earlier shape was dropped; it is filled again";
            }
            _connection.exec("CREATE TABLE MessageCache (bundle INTEGER PRIMARY KEY, low INTEGER NOT NULL, "
                             "high INTEGER NOT NULL, body BLOB NOT NULL)");
        });
    }
    _tableReady = true;
}

// Runs work in a transaction and tells whether it was done. With wait false, a database locked by
// another connection gives false, with nothing written. Inside a transaction of the caller, work
// runs directly: commit, rollback and waiting are then the caller's matter, and an exception
// passes through.
bool MessageCacheDao::_write(bool wait, const std::function<void()>& work)
{
    if (!sqlite3_get_autocommit(_connection.getHandle())) {
        work(); // within the caller's transaction
        return true;
    }
    // With a timeout of 0, BEGIN IMMEDIATE reports a busy database at once instead of sleeping
    // until the lock is free.
    if (!wait)
        _connection.setBusyTimeout(0);
    bool done = false;
    try {
        _connection.exec("BEGIN IMMEDIATE");
        try {
            work();
            _connection.exec("COMMIT");
            done = true;
        } catch (...) {
            _connection.exec("ROLLBACK");
            throw;
        }
    } catch (const SQLite::Exception& e) {
        // Busy and locked are an ordinary outcome only for a caller that does not wait; other
        // SQLite errors are passed on.
        if (wait || (e.getErrorCode() != SQLITE_BUSY && e.getErrorCode() != SQLITE_LOCKED)) {
            _connection.setBusyTimeout(AppDatabase::busyTimeoutMs);
            throw;
        }
    }
    if (!wait)
        _connection.setBusyTimeout(AppDatabase::busyTimeoutMs);
    return done;
}

// Gives the contents it can find; a txid is left out when its record is gone, its bit is not set,
// or its bundle does not open or parse. Without a key the result is empty.
QHash<QByteArray, QByteArray> MessageCacheDao::contents(const QList<QByteArray>& txids, LocalSeal::Batch& batch)
{
    _ensureTable();
    QHash<QByteArray, QByteArray> found;
    if (!batch.hasKey())
        return found;
    OpenedBundles opened;
    for (const QByteArray& txid : txids) {
        auto use = _lookup.use();
        use.bind(1, txid);
        if (!use.step())
            continue;
        SQLite::Statement& q = use.statement();
        // The LEFT JOIN gives NULL here when the record exists but its bundle does not.
        if (q.getColumn(1).isNull())
            continue;
        const qint64 rowid = q.getColumn(0).getInt64();
        const Mask mask{quint64(q.getColumn(1).getInt64()), quint64(q.getColumn(2).getInt64())};
        if (!holds(mask, bitOf(rowid)))
            continue;
        const qint64 bundle = bundleOf(rowid);
        auto plain = opened.plain.find(bundle);
        if (plain == opened.plain.end()) {
            QByteArray bytes;
            const SQLite::Column body = q.getColumn(3);
            const LocalSeal::Opened status = batch.open(viewOf(body), identityOf(bundle, mask), bytes);
            // A failure is remembered as an empty plaintext, so later txids of the same bundle do
            // not try to open it again. parse() refuses it for want of a salt.
            if (status != LocalSeal::Opened::ok)
                bytes.clear();
            if (status == LocalSeal::Opened::failed)
                qCWarning(lcDb) << "a bundle of cached messages did not open; its rows are decrypted again";
            plain = opened.plain.insert(bundle, bytes);
        }
        const std::optional<Opened> items = parse(*plain, bundle, mask);
        if (!items)
            continue;
        // The rowid alone is not enough, since SQLite may give the rowid of a deleted record to
        // another one; the check ties the entry to this txid. The content is copied because the
        // plaintext is wiped on return.
        for (const Item& item : items->items)
            if (item.rowid == rowid && item.check == QByteArrayView(checkOf(items->salt, txid)))
                found.insert(txid, item.content.toByteArray());
    }
    return found;
}

// The values are copied out of the row, so the owner outlives the statement.
std::optional<MessageCacheDao::Owner> MessageCacheDao::ownerOf(qint64 rowid)
{
    auto use = _owner.use();
    use.bind(1, rowid);
    if (!use.step())
        return std::nullopt;
    SQLite::Statement& q = use.statement();
    Owner owner;
    owner.txid = viewOf(q.getColumn(0)).toByteArray();
    owner.sender = viewOf(q.getColumn(1)).toByteArray();
    owner.stamp = q.getColumn(2).getInt64();
    return owner;
}

// Applies the changes to one bundle: a value sets the entry of its rowid, none removes it. The
// body is sealed as a whole, so even one change means opening, merging and sealing everything in
// it. The caller provides the transaction, and txids must name each rowid that gets a value, since
// the check is made from it.
void MessageCacheDao::_rewrite(qint64 bundle, const QHash<qint64, std::optional<QByteArray>>& changes,
                               const QHash<qint64, QByteArray>& txids, LocalSeal::Batch& batch)
{
    // rowid -> (check, content) of what the bundle is to hold
    QMap<qint64, std::pair<QByteArray, QByteArray>> kept;
    QByteArray salt;
    QByteArray plain;
    {
        auto use = _bundle.use();
        use.bind(1, bundle);
        if (use.step()) {
            const Mask mask{quint64(use.statement().getColumn(0).getInt64()),
                            quint64(use.statement().getColumn(1).getInt64())};
            const SQLite::Column body = use.statement().getColumn(2);
            if (batch.open(viewOf(body), identityOf(bundle, mask), plain) == LocalSeal::Opened::ok) {
                if (const std::optional<Opened> opened = parse(plain, bundle, mask)) {
                    // The salt is kept with the entries, because their checks were made with it
                    // and are carried over without the txids at hand.
                    salt = opened->salt.toByteArray();
                    for (const Item& item : opened->items)
                        kept.insert(item.rowid, {item.check.toByteArray(), item.content.toByteArray()});
                }
            }
        }
    }
    // The salt and the entries were copied out above, so wiping the buffer does not touch them.
    plain.fill('\0');
    if (salt.isEmpty()) {
        // New, or one that did not open: what it held is decrypted again by whoever meets it.
        salt.resize(saltSize);
        // The generator fills 32-bit words, hence a quarter of the byte count.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), saltSize / 4);
    }
    for (auto change = changes.cbegin(); change != changes.cend(); ++change) {
        if (change.value())
            kept.insert(change.key(), {checkOf(salt, txids.value(change.key())), *change.value()});
        else
            kept.remove(change.key());
    }
    // Nothing left to hold, so the row goes. This also happens to a bundle that did not open when
    // the changes only remove entries.
    if (kept.isEmpty()) {
        auto use = _delete.use();
        use.bind(1, bundle);
        use.exec();
        return;
    }
    Mask mask{};
    plain = salt;
    // QMap runs in ascending rowid order, which is the bit order parse() expects; another
    // container would break the pairing of bits and entries. Rowid 328 has bit 72 and sets bit 8
    // of the second word.
    for (auto item = kept.begin(); item != kept.end(); ++item) {
        mask[size_t(bitOf(item.key()) / 64)] |= quint64(1) << (bitOf(item.key()) % 64);
        plain.append(item->first);
        varint::append(plain, quint64(item->second.size()));
        plain.append(item->second);
        item->second.fill('\0');
    }
    // The identity contains the mask, so sealing has to wait until all bits are set.
    const std::optional<QByteArray> body = batch.seal(plain, identityOf(bundle, mask));
    plain.fill('\0');
    // The throw makes _write() roll back its transaction, and the bundle stored before stays.
    if (!body)
        throw std::runtime_error("a bundle of the message cache could not be sealed");
    auto use = _put.use();
    use.bind(1, bundle);
    use.bind(2, qint64(mask[0]));
    use.bind(3, qint64(mask[1]));
    use.bind(4, *body);
    use.exec();
}

// Grouping by bundle means that a bundle is opened and sealed once per call, however many of the
// entries fall into it. When two entries name the same message, the later one wins.
bool MessageCacheDao::store(const QList<Entry>& entries, LocalSeal::Batch& batch, bool wait)
{
    // No entries count as done; entries without a key give false, as nothing was stored.
    if (entries.isEmpty() || !batch.hasKey())
        return entries.isEmpty();
    _ensureTable();
    return _write(wait, [&] {
        QMap<qint64, QHash<qint64, std::optional<QByteArray>>> changes;
        QHash<qint64, QByteArray> txids;
        for (const Entry& e : entries) {
            auto use = _rowidOf.use();
            use.bind(1, e.txid);
            if (!use.step())
                continue; // the row went meanwhile
            const qint64 rowid = use.statement().getColumn(0).getInt64();
            changes[bundleOf(rowid)].insert(rowid, e.content);
            txids.insert(rowid, e.txid);
        }
        for (auto bundle = changes.cbegin(); bundle != changes.cend(); ++bundle)
            _rewrite(bundle.key(), bundle.value(), txids, batch);
    });
}

// Takes rowids, not txids, so it also works for records that are already deleted. The txids passed
// on are empty because removals compute no check.
void MessageCacheDao::removeRows(const QList<qint64>& rowids, LocalSeal::Batch& batch)
{
    if (rowids.isEmpty())
        return;
    _ensureTable();
    _write(true, [&] {
        QMap<qint64, QHash<qint64, std::optional<QByteArray>>> changes;
        for (const qint64 rowid : rowids)
            changes[bundleOf(rowid)].insert(rowid, std::nullopt);
        for (auto bundle = changes.cbegin(); bundle != changes.cend(); ++bundle)
            _rewrite(bundle.key(), bundle.value(), {}, batch);
    });
}

// The body is compared too: a bundle that was rewritten since the caller read it has other bytes
// and stays.
void MessageCacheDao::removeBundle(qint64 bundle, const QByteArray& body)
{
    _ensureTable();
    SQLite::Statement q(_connection, "DELETE FROM MessageCache WHERE bundle = ? AND body = ?");
    q.bind(1, int64_t(bundle));
    q.bind(2, body.constData(), int(body.size()));
    q.exec();
}

void MessageCacheDao::clear()
{
    _ensureTable();
    _connection.exec("DELETE FROM MessageCache");
}

// Bytes 2 to 5 of a sealed body are compared with the key id, so bundles can be sorted out without
// opening them.
int MessageCacheDao::dropOtherKeys(const QByteArray& keyId)
{
    _ensureTable();
    SQLite::Statement other(_connection, "DELETE FROM MessageCache WHERE substr(body, 2, 4) <> ?");
    other.bind(1, keyId.constData(), int(keyId.size()));
    const int removed = other.exec();
    if (removed > 0)
        qCInfo(lcDb) << "dropped" << removed << "bundles of cached messages sealed under an earlier key";
    return removed;
}

// Finds entries whose record no longer exists by comparing each mask with the rowids present in
// Record, then removes them through removeRows(). The search needs no key; gives the number of
// entries found.
int MessageCacheDao::dropOrphans(LocalSeal::Batch& batch)
{
    _ensureTable();
    QList<qint64> gone;
    {
        // Both in rowid order: one pass over each.
        SQLite::Statement bundles(_connection, "SELECT bundle, low, high FROM MessageCache ORDER BY bundle");
        SQLite::Statement rows(_connection, "SELECT rowid FROM Record WHERE rowid >= ? ORDER BY rowid");
        while (bundles.executeStep()) {
            const qint64 bundle = bundles.getColumn(0).getInt64();
            const Mask mask{quint64(bundles.getColumn(1).getInt64()), quint64(bundles.getColumn(2).getInt64())};
            Mask present{};
            // The statement is reused for each bundle and must be reset before a new value can be
            // bound.
            rows.reset();
            rows.bind(1, int64_t(bundle * bundleRows));
            while (rows.executeStep()) {
                const qint64 rowid = rows.getColumn(0).getInt64();
                // The query has no upper bound, so the first rowid of a later bundle ends the
                // scan.
                if (bundleOf(rowid) != bundle)
                    break;
                present[size_t(bitOf(rowid) / 64)] |= quint64(1) << (bitOf(rowid) % 64);
            }
            // Leaves the bits that are cached but have no record: mask 1011 with present 0011
            // leaves 1000, which in bundle 2 is rowid 259.
            for (int word = 0; word < 2; ++word)
                for (quint64 bits = mask[size_t(word)] & ~present[size_t(word)]; bits != 0; bits &= bits - 1)
                    gone.append(bundle * bundleRows + word * 64 + std::countr_zero(bits));
        }
    }
    // Called after the block, when both reading statements are closed and no longer stand in the
    // way of the writes.
    removeRows(gone, batch);
    return int(gone.size());
}

// Counts entries, not bundles, by adding up the set mask bits; no body is opened.
qint64 MessageCacheDao::count()
{
    _ensureTable();
    SQLite::Statement q(_connection, "SELECT low, high FROM MessageCache");
    qint64 entries = 0;
    while (q.executeStep())
        entries += countOf({quint64(q.getColumn(0).getInt64()), quint64(q.getColumn(1).getInt64())});
    return entries;
}

qint64 MessageCacheDao::recordCount()
{
    SQLite::Statement q(_connection, "SELECT count(*) FROM Record");
    return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

// Gives up to limit records without a cached content, newest first. To go on, the caller passes
// the stamp and txid of the last row it got; both are needed, as several records may share a
// stamp.
QList<RecordModel> MessageCacheDao::uncached(const std::optional<std::pair<qint64, QByteArray>>& before, int limit)
{
    _ensureTable();
    auto read = [](PreparedStatement::Use& use) {
        QList<RecordModel> rows;
        while (use.step()) {
            try {
                rows.append(RecordModel::fromMap(use.row()));
            } catch (const std::exception&) {
                // A row with a required column missing is no message; the walk moves past it.
                RecordModel partial;
                partial.txid = use.row().value(QStringLiteral("txid")).toByteArray();
                partial.stamp = use.row().value(QStringLiteral("stamp")).toLongLong();
                rows.append(partial);
            }
        }
        return rows;
    };
    if (!before) {
        auto use = _uncachedNewest.use();
        use.bind(1, qint64(limit));
        return read(use);
    }
    auto use = _uncachedOlder.use();
    use.bind(1, before->first);
    use.bind(2, before->second);
    use.bind(3, qint64(limit));
    return read(use);
}

// Shows each stored bundle to visit, still sealed, until it returns false. The body is a view into
// the current row and ends with the call, so a visitor that keeps it has to copy it.
void MessageCacheDao::walk(const std::function<bool(const View&)>& visit)
{
    _ensureTable();
    SQLite::Statement q(_connection, "SELECT bundle, low, high, body FROM MessageCache");
    while (q.executeStep()) {
        View v;
        v.bundle = q.getColumn(0).getInt64();
        v.mask = {quint64(q.getColumn(1).getInt64()), quint64(q.getColumn(2).getInt64())};
        v.body = viewOf(q.getColumn(3));
        if (!visit(v))
            break;
    }
}
