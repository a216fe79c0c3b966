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
      // State 5 is not delivered, reason 5 timed out; state 4 (confirmed) is never read here.
      _activeItems(connection, "SELECT " SEND_ITEM_COLUMNS ", CASE kind WHEN 0 THEN body END AS body "
                               "FROM SendQueue WHERE state IN (0, 1, 2, 3) OR (state = 5 AND reason = 5) "
                               "ORDER BY id"),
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
      _wholeBalance(connection, "SELECT total(value) AS total FROM Record WHERE usedby IS NULL")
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
