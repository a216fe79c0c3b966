/*
 * Keeps the user's outgoing texts and files, the uploads built from them and the payments being
 * watched, through statements prepared on one shared SQLite connection. The queue's methods run
 * _ensureTable() before their own statement; the two balance methods read only Record and do
 * without it. Reads that return items go through readItem() and then _openBody(), which unseals
 * the body or drops the item from the result. insert() and sealStoredRows() seal a body for its
 * row's id before _storeBody writes it. An item and its kept upload share that id, so remove() and
 * clear() take both away.
 */
#include "core/database/send_queue_dao.h"

#include "core/crypto/local_seal.h"
#include "core/platform/log_db.h"

#include <QLoggingCategory>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <limits>
#include <stdexcept>

namespace {

// Every SELECT that returns items shares this list, and readItem() looks the values up by name, so
// a column added here needs a matching line there. body is left out because some queries put NULL
// in its place.
#define SEND_ITEM_COLUMNS                                                                                              \
    "id, contact, stamp, kind, name, mime, state, reason, note, dart, copyid, copystamp, builtat, sealed"

// fileSizesFor subtracts it in its SQL.
static_assert(LocalSeal::overhead == 33);

// What a body is sealed for: its table and row, so it opens in no other row.
QByteArray identityOf(qint64 id) { return QByteArrayLiteral("SendQueue:") + QByteArray::number(id); }

// The count is 1 when the column exists and 0 when the column or the whole table is missing. Both
// names are pasted into the SQL text, so pass fixed literals only, as _ensureTable() does.
bool hasColumn(SQLite::Database& connection, const char* table, const char* column)
{
    SQLite::Statement q(connection,
                        std::string("SELECT count(*) FROM pragma_table_info('") + table + "') WHERE name = '" + column
                            + "'");
    q.executeStep();
    return q.getColumn(0).getInt() > 0;
}

// The body is still as stored here; _openBody() has to follow before a caller sees it. Kind, State
// and Reason are cast straight from the stored numbers, so renumbering an enumerator would change
// the meaning of rows already on disk.
SendItem readItem(const QVariantMap& row)
{
    SendItem item;
    item.id = row.value(QStringLiteral("id")).toLongLong();
    item.contact = row.value(QStringLiteral("contact")).toByteArray();
    item.stamp = row.value(QStringLiteral("stamp")).toLongLong();
    item.kind = SendItem::Kind(row.value(QStringLiteral("kind")).toInt());
    item.body = row.value(QStringLiteral("body")).toByteArray();
    item.name = row.value(QStringLiteral("name")).toString();
    item.mimeType = row.value(QStringLiteral("mime")).toString();
    item.state = SendItem::State(row.value(QStringLiteral("state")).toInt());
    item.reason = SendItem::Reason(row.value(QStringLiteral("reason")).toInt());
    item.note = row.value(QStringLiteral("note")).toString();
    const QVariant dart = row.value(QStringLiteral("dart"));
    if (dart.isValid())
        item.dartUid = dart.toLongLong();
    item.copyId = row.value(QStringLiteral("copyid")).toByteArray();
    item.copyStamp = row.value(QStringLiteral("copystamp")).toLongLong();
    item.builtAt = row.value(QStringLiteral("builtat")).toLongLong();
    return item;
}

} // namespace

// The result can be shorter than the rows matched: with three rows of which one does not open, two
// items come back, yet _rowsRead grows by three.
QList<SendItem> SendQueueDao::_readItems(PreparedStatement::Use& use)
{
    QList<SendItem> items;
    while (use.step()) {
        const QVariantMap row = use.row();
        SendItem item = readItem(row);
        ++_rowsRead;
        if (_openBody(item, row.value(QStringLiteral("sealed")).toLongLong() != 0))
            items.append(std::move(item));
    }
    return items;
}

bool SendQueueDao::_openBody(SendItem& item, bool sealed) const
{
    // The null test matters for sealed rows too: the queries without file bodies and dropBody()
    // both lead to a NULL body with sealed still 1. There is nothing to open then, and the item
    // has to stay in the list.
    if (!sealed || item.body.isNull())
        return true;
    if (!_seal)
        return false;
    LocalSeal::Result opened = _seal->open(item.body, identityOf(item.id));
    if (opened.status == LocalSeal::Opened::ok) {
        item.body = std::move(opened.plain);
        return true;
    }
    // No content in the line: the row's number and why only.
    if (opened.status == LocalSeal::Opened::failed)
        qCWarning(lcDb) << "the sealed body of queued item" << item.id << "does not open; the item is left out";
    item.body.clear();
    return false;
}

SendQueueDao::~SendQueueDao() = default;

// The connection is kept by reference and must outlive this object. The numbers in the SQL are
// values of the SendItem enums: the lists without file bodies give the body for kind 0 and NULL
// for other kinds. _heldUploads and _heldKeys have to keep the same conditions, since one is the
// other without packets. Both put items and payments in one key space by negating the payment's
// uid: item 7 has key 7 and payment 3 has key -3, so the two never meet.
SendQueueDao::SendQueueDao(SQLite::Database& connection)
    : _connection(connection),
      _insert(connection,
              "INSERT INTO SendQueue (contact, stamp, kind, body, name, mime, state, reason, note, sealed) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
      _storeBody(connection, "UPDATE SendQueue SET body = ?, sealed = ? WHERE id = ?"),
      _items(connection, "SELECT " SEND_ITEM_COLUMNS ", body FROM SendQueue ORDER BY id"),
      _itemsNoBodies(connection,
                     "SELECT " SEND_ITEM_COLUMNS ", CASE kind WHEN 0 THEN body END AS body "
                     "FROM SendQueue ORDER BY id"),
      // State 5 is not delivered: refused (4), timed out (5) and invalid (7) ones were built
      // and may still land. State 4 (confirmed) is never read here.
      _activeItems(connection,
                   "SELECT " SEND_ITEM_COLUMNS ", CASE kind WHEN 0 THEN body END AS body "
                   "FROM SendQueue WHERE state IN (0, 1, 2, 3) "
                   "OR (state = 5 AND reason IN (4, 5, 7) AND copyid IS NOT NULL) ORDER BY id"),
      _itemsFor(connection,
                "SELECT " SEND_ITEM_COLUMNS ", CASE kind WHEN 0 THEN body END AS body "
                "FROM SendQueue WHERE contact = ? ORDER BY id"),
      _item(connection, "SELECT " SEND_ITEM_COLUMNS ", body FROM SendQueue WHERE id = ?"),
      // length() of a blob reads its size from the row, not the bytes.
      _fileSizesFor(connection,
                    "SELECT id, length(body) - CASE sealed WHEN 0 THEN 0 ELSE 33 END AS size FROM SendQueue "
                    "WHERE contact = ? AND kind = 1 AND body IS NOT NULL"),
      _update(connection,
              "UPDATE SendQueue SET state = ?, reason = ?, note = ?, dart = ?, copyid = ?, "
              "copystamp = ?, builtat = ? WHERE id = ?"),
      _dropBody(connection, "UPDATE SendQueue SET body = NULL WHERE id = ?"),
      _remove(connection, "DELETE FROM SendQueue WHERE id = ?"),
      _clear(connection, "DELETE FROM SendQueue"),
      _trimConfirmed(connection,
                     "DELETE FROM SendQueue WHERE state = 4 AND id < "
                     "(SELECT id FROM SendQueue WHERE state = 4 ORDER BY id DESC LIMIT 1 OFFSET ?)"),
      _keepUpload(connection, "INSERT OR REPLACE INTO SendQueueUpload (item, packet) VALUES (?, ?)"),
      _upload(connection, "SELECT packet FROM SendQueueUpload WHERE item = ?"),
      _forgetUpload(connection, "DELETE FROM SendQueueUpload WHERE item = ?"),
      _clearUploads(connection, "DELETE FROM SendQueueUpload"),
      // total() sums as a real number: values from a hostile server cannot overflow it.
      _wholeBalance(connection, "SELECT total(value) AS total FROM Record WHERE usedby IS NULL"),
      _unreservedValues(connection, "SELECT value FROM Record WHERE used = 0 AND usedby IS NULL"),
      _typedStamp(connection, "SELECT copystamp FROM SendQueue WHERE copyid = ? LIMIT 1"),
      // Held while the queue follows them and has not said what became of them: in flight,
      // or answered with a refusal (4) or as invalid (7) within the delivery period; a timed out
      // item is still followed but no longer holds its records.
      _heldUploads(connection,
                   "SELECT u.item AS item, q.builtat AS since, u.packet AS packet FROM SendQueueUpload u "
                   "JOIN SendQueue q ON q.id = u.item WHERE q.state IN (1, 2) "
                   "OR (q.state = 5 AND q.reason IN (4, 7)) "
                   "UNION ALL SELECT -uid, builtat, packet FROM SendQueuePayment ORDER BY 1"),
      _heldKeys(connection,
                "SELECT u.item AS item, q.builtat AS since FROM SendQueueUpload u "
                "JOIN SendQueue q ON q.id = u.item WHERE q.state IN (1, 2) "
                "OR (q.state = 5 AND q.reason IN (4, 7)) "
                "UNION ALL SELECT -uid, builtat FROM SendQueuePayment ORDER BY 1"),
      _insertPayment(connection,
                     "INSERT INTO SendQueuePayment (contact, amount, packet, copyid, builtat, dart, answer) "
                     "VALUES (?, ?, ?, ?, ?, ?, 0)"),
      _payments(connection,
                "SELECT uid, contact, amount, packet, copyid, builtat, dart, answer FROM SendQueuePayment "
                "ORDER BY uid"),
      _paymentAnswered(connection, "UPDATE SendQueuePayment SET answer = ? WHERE packet = ?"),
      _removePayment(connection, "DELETE FROM SendQueuePayment WHERE uid = ?"),
      _clearPayments(connection, "DELETE FROM SendQueuePayment")
{}

// Runs its steps once per object. Each step allows for what is already there, so the next call can
// repeat them after a failure part way.
void SendQueueDao::_ensureTable()
{
    if (_tableReady)
        return;
    // AUTOINCREMENT keeps SQLite from giving out the id of a deleted row again. Sealed bodies and
    // kept uploads are tied to the id, so a reused one could join a new item to an old upload.
    // Ascending ids also give the typed order.
    _connection.exec("CREATE TABLE IF NOT EXISTS SendQueue ("
                     "id INTEGER PRIMARY KEY AUTOINCREMENT, contact BLOB NOT NULL, stamp INTEGER NOT NULL, "
                     "kind INTEGER NOT NULL, body BLOB, name TEXT, mime TEXT, state INTEGER NOT NULL, "
                     "reason INTEGER NOT NULL, note TEXT, dart INTEGER, copyid BLOB, copystamp INTEGER, "
                     "builtat INTEGER, sealed INTEGER NOT NULL DEFAULT 0)");
    // A queue of a build before the seal: its bodies are in the clear (0) until they are sealed.
    if (!hasColumn(_connection, "SendQueue", "sealed")) {
        try {
            // SQLite adds a NOT NULL column only with a default that is not null, and the 0 marks
            // the existing rows as stored in the clear.
            _connection.exec("ALTER TABLE SendQueue ADD COLUMN sealed INTEGER NOT NULL DEFAULT 0");
        } catch (const SQLite::Exception&) {
            // The other connection may have added it in between.
            if (!hasColumn(_connection, "SendQueue", "sealed"))
                throw;
        }
    }
    _connection.exec("CREATE INDEX IF NOT EXISTS SendQueueContact ON SendQueue (contact, id)");
    _connection.exec("CREATE INDEX IF NOT EXISTS SendQueueState ON SendQueue (state, id)");
    _connection.exec("CREATE TABLE IF NOT EXISTS SendQueueUpload (item INTEGER PRIMARY KEY, packet BLOB NOT NULL)");
    _connection.exec("CREATE TABLE IF NOT EXISTS SendQueuePayment (uid INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "contact BLOB NOT NULL, amount INTEGER NOT NULL, packet BLOB NOT NULL, copyid BLOB NOT NULL, "
                     "builtat INTEGER NOT NULL, dart INTEGER NOT NULL, answer INTEGER NOT NULL DEFAULT 0)");
    // Set last: if a statement above throws, the next call goes through the steps again.
    _tableReady = true;
}

// item.id is ignored, and dart, copyid, copystamp and builtat stay NULL until update() writes
// them. Apart from database errors it can throw std::runtime_error, when the seal has no key or
// sealing fails.
qint64 SendQueueDao::insert(const SendItem& item)
{
    _ensureTable();
    if (_seal && !_seal->hasKey())
        throw std::runtime_error("the local storage key cannot be read now (is the keyring locked?); "
                                 "nothing was stored");
    // The body is sealed for the row's number, known only once the row is there: the row is
    // made without it and gets it in the same savepoint, so it is never stored in the clear.
    _connection.exec("SAVEPOINT send_queue_insert");
    try {
        qint64 id = 0;
        {
            auto use = _insert.use();
            use.bind(1, item.contact);
            use.bind(2, item.stamp);
            use.bind(3, qint64(item.kind));
            // With a seal the row starts with sealed = 1 and a NULL body, a state that ends before
            // the savepoint is released.
            if (_seal)
                use.bindNull(4);
            else
                use.bind(4, item.body);
            use.bind(5, item.name);
            use.bind(6, item.mimeType);
            use.bind(7, qint64(item.state));
            use.bind(8, qint64(item.reason));
            use.bind(9, item.note);
            use.bind(10, qint64(_seal ? 1 : 0));
            id = use.execInsert();
        }
        if (_seal) {
            const std::optional<QByteArray> sealed = _seal->seal(item.body, identityOf(id));
            if (!sealed)
                throw std::runtime_error("the message could not be sealed; nothing was stored");
            auto use = _storeBody.use();
            use.bind(1, *sealed);
            use.bind(2, qint64(1));
            use.bind(3, id);
            use.exec();
        }
        _connection.exec("RELEASE send_queue_insert");
        return id;
    } catch (...) {
        // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE has to follow;
        // without it, later statements would run inside a transaction that had not ended.
        _connection.exec("ROLLBACK TO send_queue_insert");
        _connection.exec("RELEASE send_queue_insert");
        throw;
    }
}

// Sorts the rows that need work into two lists first and changes them afterwards. Rows already
// sealed under the present key match neither test, so a second run finds nothing to do. No
// savepoint is opened here: unless the caller holds a transaction, an exception leaves the earlier
// rows done, and the next run takes up the rest.
int SendQueueDao::sealStoredRows()
{
    if (!_seal || !_seal->hasKey())
        return 0;
    _ensureTable();
    int changed = 0;
    const QByteArray keyId = _seal->keyId();
    QList<qint64> stale;
    QList<QPair<qint64, QByteArray>> clear;
    {
        // SQL substr() counts from 1, so this compares the four bytes after the first one of a
        // sealed body with the present key's id. The block ends the SELECT before the table it
        // reads is changed.
        SQLite::Statement q(_connection,
                            "SELECT id, sealed, body FROM SendQueue WHERE body IS NOT NULL "
                            "AND (sealed = 0 OR substr(body, 2, 4) <> ?)");
        q.bind(1, keyId.constData(), int(keyId.size()));
        while (q.executeStep()) {
            const qint64 id = q.getColumn(0).getInt64();
            if (q.getColumn(1).getInt64() != 0) {
                stale.append(id);
            } else {
                const SQLite::Column body = q.getColumn(2);
                clear.append({id, QByteArray(static_cast<const char*>(body.getBlob()), body.getBytes())});
            }
        }
    }
    for (qint64 id : stale) {
        remove(id);
        ++changed;
    }
    for (const auto& [id, body] : clear) {
        const std::optional<QByteArray> sealed = _seal->seal(body, identityOf(id));
        if (!sealed)
            throw std::runtime_error("a stored message could not be sealed");
        // Body and flag change in one statement, so no reader finds a sealed body marked as clear.
        auto use = _storeBody.use();
        use.bind(1, *sealed);
        use.bind(2, qint64(1));
        use.bind(3, id);
        use.exec();
        ++changed;
    }
    if (!stale.isEmpty())
        qCInfo(lcDb) << "removed" << stale.size() << "queued items sealed under an earlier key";
    if (!clear.isEmpty())
        qCInfo(lcDb) << "sealed" << clear.size() << "queued items stored in the clear by an older build";
    return changed;
}

QList<SendItem> SendQueueDao::items(bool withBodies)
{
    _ensureTable();
    auto use = withBodies ? _items.use() : _itemsNoBodies.use();
    return _readItems(use);
}

QList<SendItem> SendQueueDao::activeItems()
{
    _ensureTable();
    auto use = _activeItems.use();
    return _readItems(use);
}

QList<SendItem> SendQueueDao::itemsFor(const QByteArray& contact)
{
    _ensureTable();
    auto use = _itemsFor.use();
    use.bind(1, contact);
    return _readItems(use);
}

// Works the sizes out in SQL without loading or opening a file: a sealed body is 33 bytes longer
// than its plain form, so 1033 stored bytes give 1000. A file whose body was dropped has no entry,
// while one that would not open is still listed, since _openBody() is not asked.
QHash<qint64, qint64> SendQueueDao::fileSizesFor(const QByteArray& contact)
{
    _ensureTable();
    auto use = _fileSizesFor.use();
    use.bind(1, contact);
    QHash<qint64, qint64> sizes;
    while (use.step()) {
        const QVariantMap row = use.row();
        sizes.insert(row.value(QStringLiteral("id")).toLongLong(), row.value(QStringLiteral("size")).toLongLong());
    }
    return sizes;
}

// Gives nothing both when the id is unknown and when the body does not open, so an empty result
// does not prove that the row is gone.
std::optional<SendItem> SendQueueDao::item(qint64 id)
{
    _ensureTable();
    auto use = _item.use();
    use.bind(1, id);
    if (!use.step())
        return std::nullopt;
    ++_rowsRead;
    const QVariantMap row = use.row();
    SendItem found = readItem(row);
    if (!_openBody(found, row.value(QStringLiteral("sealed")).toLongLong() != 0))
        return std::nullopt;
    return found;
}

// Leaves the body, its sealed flag and the typed details alone, so an item read without its file
// body can be written back without losing the file. An id with no row changes nothing and raises
// no error.
void SendQueueDao::update(const SendItem& item)
{
    _ensureTable();
    auto use = _update.use();
    use.bind(1, qint64(item.state));
    use.bind(2, qint64(item.reason));
    use.bind(3, item.note);
    if (item.dartUid)
        use.bind(4, *item.dartUid);
    else
        use.bindNull(4);
    use.bind(5, item.copyId);
    use.bind(6, item.copyStamp);
    use.bind(7, item.builtAt);
    use.bind(8, item.id);
    use.exec();
}

void SendQueueDao::dropBody(qint64 id)
{
    _ensureTable();
    auto use = _dropBody.use();
    use.bind(1, id);
    use.exec();
}

// The upload lives in a table of its own with no foreign key, so it takes a second statement to
// delete it.
void SendQueueDao::remove(qint64 id)
{
    _ensureTable();
    auto use = _remove.use();
    use.bind(1, id);
    use.exec();
    forgetUpload(id);
}

// The tables themselves stay, so _tableReady remains true. SQLite keeps its AUTOINCREMENT counters
// as well, and new ids go on from the old ones.
void SendQueueDao::clear()
{
    _ensureTable();
    _clear.use().exec();
    _clearUploads.use().exec();
    _clearPayments.use().exec();
}

std::optional<qint64> SendQueueDao::typedStampOf(const QByteArray& copyId)
{
    _ensureTable();
    auto use = _typedStamp.use();
    use.bind(1, copyId);
    if (!use.step())
        return std::nullopt;
    return use.row().value(QStringLiteral("copystamp")).toLongLong();
}

QList<SendQueueDao::Held> SendQueueDao::heldKeys()
{
    _ensureTable();
    auto use = _heldKeys.use();
    QList<Held> out;
    while (use.step()) {
        const QVariantMap row = use.row();
        out.append(
            {row.value(QStringLiteral("item")).toLongLong(), row.value(QStringLiteral("since")).toLongLong(), {}});
    }
    return out;
}

// Rows come by ascending key, so payments lead, the newest first: payments 1 and 3 with item 7
// give -3, -1, 7. The join leaves out an upload whose item is gone.
QList<SendQueueDao::Held> SendQueueDao::heldUploads()
{
    _ensureTable();
    auto use = _heldUploads.use();
    QList<Held> out;
    while (use.step()) {
        const QVariantMap row = use.row();
        out.append({row.value(QStringLiteral("item")).toLongLong(), row.value(QStringLiteral("since")).toLongLong(),
                    row.value(QStringLiteral("packet")).toByteArray()});
    }
    return out;
}

// payment.uid and payment.answer are ignored: SQLite assigns the uid, which is returned, and the
// SQL starts the answer at 0.
qint64 SendQueueDao::watchPayment(const WatchedPayment& payment)
{
    _ensureTable();
    auto use = _insertPayment.use();
    use.bind(1, payment.contact);
    use.bind(2, payment.amount);
    use.bind(3, payment.packet);
    use.bind(4, payment.copyId);
    use.bind(5, payment.builtAt);
    use.bind(6, payment.dartUid);
    return use.execInsert();
}

QList<SendQueueDao::WatchedPayment> SendQueueDao::watchedPayments()
{
    _ensureTable();
    auto use = _payments.use();
    QList<WatchedPayment> out;
    while (use.step()) {
        const QVariantMap row = use.row();
        WatchedPayment p;
        p.uid = row.value(QStringLiteral("uid")).toLongLong();
        p.contact = row.value(QStringLiteral("contact")).toByteArray();
        p.amount = row.value(QStringLiteral("amount")).toLongLong();
        p.packet = row.value(QStringLiteral("packet")).toByteArray();
        p.copyId = row.value(QStringLiteral("copyid")).toByteArray();
        p.builtAt = row.value(QStringLiteral("builtat")).toLongLong();
        p.dartUid = row.value(QStringLiteral("dart")).toLongLong();
        p.answer = int(row.value(QStringLiteral("answer")).toLongLong());
        out.append(p);
    }
    return out;
}

// The packet itself is the search key, so it has to equal the stored one byte for byte; a later
// answer overwrites the earlier one.
bool SendQueueDao::notePaymentAnswer(const QByteArray& packet, int answer)
{
    _ensureTable();
    auto use = _paymentAnswered.use();
    use.bind(1, qint64(answer));
    use.bind(2, packet);
    return use.exec() > 0;
}

void SendQueueDao::forgetPayment(qint64 uid)
{
    _ensureTable();
    auto use = _removePayment.use();
    use.bind(1, uid);
    use.exec();
}

void SendQueueDao::trimConfirmed(int keep)
{
    _ensureTable();
    auto use = _trimConfirmed.use();
    // OFFSET counts from 0, hence the minus one: with keep = 3 and confirmed ids 4, 6, 8 and 10,
    // offset 2 from the newest lands on 6, and only 4 is deleted. With fewer confirmed rows than
    // that the subquery gives NULL, no id compares as less, and nothing goes. A keep of 0 or less
    // counts as 1.
    use.bind(1, qint64(qMax(keep, 1) - 1));
    use.exec();
}

// item is the primary key, so a second packet for the same id replaces the first.
void SendQueueDao::keepUpload(qint64 id, const QByteArray& packet)
{
    _ensureTable();
    auto use = _keepUpload.use();
    use.bind(1, id);
    use.bind(2, packet);
    use.exec();
}

std::optional<QByteArray> SendQueueDao::upload(qint64 id)
{
    _ensureTable();
    auto use = _upload.use();
    use.bind(1, id);
    if (!use.step())
        return std::nullopt;
    return use.row().value(QStringLiteral("packet")).toByteArray();
}

void SendQueueDao::forgetUpload(qint64 id)
{
    _ensureTable();
    auto use = _forgetUpload.use();
    use.bind(1, id);
    use.exec();
}

// With values 60, 50 and 70 and a need of 100, the sums run 60, 110, and 110 is returned without
// reading the 70. Such a result is good only for comparing with need; it is not the balance
// itself.
qint64 SendQueueDao::wholeBalanceUpTo(qint64 need)
{
    {
        auto use = _unreservedValues.use();
        qint64 total = 0;
        while (use.step()) {
            const qint64 value = use.statement().getColumn(0).getInt64();
            // A sum past 64 bits says nothing: the whole walk below decides.
            if (__builtin_add_overflow(total, value, &total))
                break;
            if (total >= need)
                return total;
        }
    }
    return wholeBalance();
}

// total() gives 0.0 when no row matches. It is a double, so a sum beyond 2^53 may come back
// rounded.
qint64 SendQueueDao::wholeBalance()
{
    auto use = _wholeBalance.use();
    if (!use.step())
        return 0;
    const double total = use.row().value(QStringLiteral("total")).toDouble();
    // Converting a double outside the range of qint64 is undefined in C++, so both ends are
    // clamped first. The largest qint64 rounds up to 2^63 as a double, which is itself out of
    // range, hence >= and not >.
    if (total >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    if (total <= double(std::numeric_limits<qint64>::min()))
        return std::numeric_limits<qint64>::min();
    return qint64(total);
}
