#include "core/database/send_queue_dao.h"

#include <limits>

namespace {

#define SEND_ITEM_COLUMNS "id, contact, stamp, kind, name, mime, state, reason, note, dart, copyid, copystamp, builtat"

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

QList<SendItem> readItems(PreparedStatement::Use& use, qint64& rowsRead)
{
    QList<SendItem> items;
    while (use.step()) {
        items.append(readItem(use.row()));
        ++rowsRead;
    }
    return items;
}

} // namespace

SendQueueDao::SendQueueDao(SQLite::Database& connection)
    : _connection(connection),
      _insert(connection, "INSERT INTO SendQueue (contact, stamp, kind, body, name, mime, state, reason, note) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
      _items(connection, "SELECT " SEND_ITEM_COLUMNS ", body FROM SendQueue ORDER BY id"),
      _itemsNoBodies(connection, "SELECT " SEND_ITEM_COLUMNS ", CASE kind WHEN 0 THEN body END AS body "
                                 "FROM SendQueue ORDER BY id"),
      // State 5 is not delivered: refused (4), timed out (5) and invalid (7) ones were built
      // and may still land. State 4 (confirmed) is never read here.
      _activeItems(connection, "SELECT " SEND_ITEM_COLUMNS ", CASE kind WHEN 0 THEN body END AS body "
                               "FROM SendQueue WHERE state IN (0, 1, 2, 3) "
                               "OR (state = 5 AND reason IN (4, 5, 7) AND copyid IS NOT NULL) ORDER BY id"),
      _itemsFor(connection, "SELECT " SEND_ITEM_COLUMNS ", CASE kind WHEN 0 THEN body END AS body "
                            "FROM SendQueue WHERE contact = ? ORDER BY id"),
      _item(connection, "SELECT " SEND_ITEM_COLUMNS ", body FROM SendQueue WHERE id = ?"),
      // length() of a blob reads its size from the row, not the bytes.
      _fileSizesFor(connection, "SELECT id, length(body) AS size FROM SendQueue "
                                "WHERE contact = ? AND kind = 1 AND body IS NOT NULL"),
      _update(connection, "UPDATE SendQueue SET state = ?, reason = ?, note = ?, dart = ?, copyid = ?, "
                          "copystamp = ?, builtat = ? WHERE id = ?"),
      _dropBody(connection, "UPDATE SendQueue SET body = NULL WHERE id = ?"),
      _remove(connection, "DELETE FROM SendQueue WHERE id = ?"),
      _clear(connection, "DELETE FROM SendQueue"),
      _trimConfirmed(connection, "DELETE FROM SendQueue WHERE state = 4 AND id < "
                                 "(SELECT id FROM SendQueue WHERE state = 4 ORDER BY id DESC LIMIT 1 OFFSET ?)"),
      _keepUpload(connection, "INSERT OR REPLACE INTO SendQueueUpload (item, packet) VALUES (?, ?)"),
      _upload(connection, "SELECT packet FROM SendQueueUpload WHERE item = ?"),
      _forgetUpload(connection, "DELETE FROM SendQueueUpload WHERE item = ?"),
      _clearUploads(connection, "DELETE FROM SendQueueUpload"),
      // total() sums as a real number: values from a hostile server cannot overflow it.
      _wholeBalance(connection, "SELECT total(value) AS total FROM Record WHERE usedby IS NULL"),
      _typedStamp(connection, "SELECT copystamp FROM SendQueue WHERE copyid = ? LIMIT 1"),
      // Held while the queue follows them and has not said what became of them: in flight,
      // or answered with a refusal (4) or as invalid (7) within the delivery period; a timed out
      // item is still followed but no longer holds its records.
      _heldUploads(connection, "SELECT u.item AS item, q.builtat AS since, u.packet AS packet FROM SendQueueUpload u "
                               "JOIN SendQueue q ON q.id = u.item WHERE q.state IN (1, 2) "
                               "OR (q.state = 5 AND q.reason IN (4, 7)) "
                               "UNION ALL SELECT -uid, builtat, packet FROM SendQueuePayment ORDER BY 1"),
      _heldKeys(connection, "SELECT u.item AS item, q.builtat AS since FROM SendQueueUpload u "
                            "JOIN SendQueue q ON q.id = u.item WHERE q.state IN (1, 2) "
                            "OR (q.state = 5 AND q.reason IN (4, 7)) "
                            "UNION ALL SELECT -uid, builtat FROM SendQueuePayment ORDER BY 1"),
      _insertPayment(connection, "INSERT INTO SendQueuePayment (contact, amount, packet, copyid, builtat, dart, answer) "
                                 "VALUES (?, ?, ?, ?, ?, ?, 0)"),
      _payments(connection, "SELECT uid, contact, amount, packet, copyid, builtat, dart, answer FROM SendQueuePayment "
                            "ORDER BY uid"),
      _paymentAnswered(connection, "UPDATE SendQueuePayment SET answer = ? WHERE packet = ?"),
      _removePayment(connection, "DELETE FROM SendQueuePayment WHERE uid = ?"),
      _clearPayments(connection, "DELETE FROM SendQueuePayment")
{
}

void SendQueueDao::_ensureTable()
{
    if (_tableReady)
        return;
    _connection.exec("CREATE TABLE IF NOT EXISTS SendQueue ("
                     "id INTEGER PRIMARY KEY AUTOINCREMENT, contact BLOB NOT NULL, stamp INTEGER NOT NULL, "
                     "kind INTEGER NOT NULL, body BLOB, name TEXT, mime TEXT, state INTEGER NOT NULL, "
                     "reason INTEGER NOT NULL, note TEXT, dart INTEGER, copyid BLOB, copystamp INTEGER, "
                     "builtat INTEGER)");
    _connection.exec("CREATE INDEX IF NOT EXISTS SendQueueContact ON SendQueue (contact, id)");
    _connection.exec("CREATE INDEX IF NOT EXISTS SendQueueState ON SendQueue (state, id)");
    _connection.exec("CREATE TABLE IF NOT EXISTS SendQueueUpload (item INTEGER PRIMARY KEY, packet BLOB NOT NULL)");
    _connection.exec("CREATE TABLE IF NOT EXISTS SendQueuePayment (uid INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "contact BLOB NOT NULL, amount INTEGER NOT NULL, packet BLOB NOT NULL, copyid BLOB NOT NULL, "
                     "builtat INTEGER NOT NULL, dart INTEGER NOT NULL, answer INTEGER NOT NULL DEFAULT 0)");
    _tableReady = true;
}

qint64 SendQueueDao::insert(const SendItem& item)
{
    _ensureTable();
    auto use = _insert.use();
    use.bind(1, item.contact);
    use.bind(2, item.stamp);
    use.bind(3, qint64(item.kind));
    use.bind(4, item.body);
    use.bind(5, item.name);
    use.bind(6, item.mimeType);
    use.bind(7, qint64(item.state));
    use.bind(8, qint64(item.reason));
    use.bind(9, item.note);
    return use.execInsert();
}

QList<SendItem> SendQueueDao::items(bool withBodies)
{
    _ensureTable();
    auto use = withBodies ? _items.use() : _itemsNoBodies.use();
    return readItems(use, _rowsRead);
}

QList<SendItem> SendQueueDao::activeItems()
{
    _ensureTable();
    auto use = _activeItems.use();
    return readItems(use, _rowsRead);
}

QList<SendItem> SendQueueDao::itemsFor(const QByteArray& contact)
{
    _ensureTable();
    auto use = _itemsFor.use();
    use.bind(1, contact);
    return readItems(use, _rowsRead);
}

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

std::optional<SendItem> SendQueueDao::item(qint64 id)
{
    _ensureTable();
    auto use = _item.use();
    use.bind(1, id);
    if (!use.step())
        return std::nullopt;
    ++_rowsRead;
    return readItem(use.row());
}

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

void SendQueueDao::remove(qint64 id)
{
    _ensureTable();
    auto use = _remove.use();
    use.bind(1, id);
    use.exec();
    forgetUpload(id);
}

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
        out.append({row.value(QStringLiteral("item")).toLongLong(), row.value(QStringLiteral("since")).toLongLong(), {}});
    }
    return out;
}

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
    use.bind(1, qint64(qMax(keep, 1) - 1));
    use.exec();
}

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

qint64 SendQueueDao::wholeBalance()
{
    auto use = _wholeBalance.use();
    if (!use.step())
        return 0;
    const double total = use.row().value(QStringLiteral("total")).toDouble();
    if (total >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    if (total <= double(std::numeric_limits<qint64>::min()))
        return std::numeric_limits<qint64>::min();
    return qint64(total);
}
