/*
 * Reads one conversation's rows out of the Record table, in pages keyed by (stamp, txid) or by the
 * rowid they arrived under. Each query method borrows one of the prepared statements through a
 * Use, binds its values and, when it returns rows, hands the Use to a shared reader that copies
 * them out before the Use resets the statement. Nothing is remembered between calls, so the
 * position in a conversation has to be passed in each time.
 */
#include "core/database/message_history_dao.h"

#include <exception>

// Rows of one conversation, newest first by (stamp, txid). The sender index serves the equality
// and the stamp range; only rows of equal stamp are sorted by txid.
const char* const MessageHistoryDao::newestSql = "SELECT rowid AS arrival, * FROM Record WHERE sender = ?1 "
                                                 "ORDER BY stamp DESC, txid DESC LIMIT ?2";
// The stamp bound gives the index its range, and the second condition cuts inside a group of equal
// stamps. With the cursor (100, B), rows (100, A) and (99, Z) match, while (100, B) and (100, C)
// do not.
const char* const MessageHistoryDao::olderSql =
    "SELECT rowid AS arrival, * FROM Record WHERE sender = ?1 AND stamp <= ?2 "
    "AND (stamp < ?2 OR txid < ?3) ORDER BY stamp DESC, txid DESC LIMIT ?4";
const char* const MessageHistoryDao::oldestSql = "SELECT rowid AS arrival, * FROM Record WHERE sender = ?1 "
                                                 "ORDER BY stamp ASC, txid ASC LIMIT ?2";
const char* const MessageHistoryDao::newerSql =
    "SELECT rowid AS arrival, * FROM Record WHERE sender = ?1 AND stamp >= ?2 "
    "AND (stamp > ?2 OR txid > ?3) ORDER BY stamp ASC, txid ASC LIMIT ?4";
// "+sender" keeps the planner on the rowid range: the cost is the number of rows that arrived
// since the last look, not the size of the conversation.
const char* const MessageHistoryDao::arrivedSql =
    "SELECT rowid AS arrival, * FROM Record WHERE rowid > ?1 AND +sender = ?2 ORDER BY rowid";
const char* const MessageHistoryDao::sinceSql =
    "SELECT rowid AS arrival, * FROM Record WHERE sender = ?1 AND stamp >= ?2 "
    "ORDER BY stamp DESC, txid DESC";
const char* const MessageHistoryDao::maxArrivalSql = "SELECT max(rowid) AS arrival FROM Record";
const char* const MessageHistoryDao::txidAtSql = "SELECT txid FROM Record WHERE rowid = ?1";
const char* const MessageHistoryDao::countSql = "SELECT count(*) AS rows FROM Record WHERE sender = ?1";

// Only stores the connection and SQL in each slot; a statement is prepared at its first use, so a
// missing table throws there and not here. The connection is held by reference and must outlive
// this object.
MessageHistoryDao::MessageHistoryDao(SQLite::Database& connection)
    : _newest(connection, newestSql),
      _older(connection, olderSql),
      _oldest(connection, oldestSql),
      _newer(connection, newerSql),
      _arrived(connection, arrivedSql),
      _since(connection, sinceSql),
      _maxArrival(connection, maxArrivalSql),
      _txidAt(connection, txidAtSql),
      _count(connection, countSql)
{}

// Steps the bound statement to its end. Unreadable rows are appended too, so the list is as long
// as the number of rows matched.
QList<MessageHistoryDao::Row> MessageHistoryDao::_rows(PreparedStatement::Use& use)
{
    QList<Row> rows;
    while (use.step()) {
        const QVariantMap map = use.row();
        Row row;
        row.arrival = map.value(QStringLiteral("arrival")).toLongLong();
        try {
            row.record = RecordModel::fromMap(map);
        } catch (const std::exception&) {
            // A row the program never writes (a required column NULL): not shown, but its
            // place is kept so paging moves past it.
            row.readable = false;
            // These two values form the paging key; a NULL reads as an empty txid or a stamp of 0.
            row.record.txid = map.value(QStringLiteral("txid")).toByteArray();
            row.record.stamp = map.value(QStringLiteral("stamp")).toLongLong();
        }
        rows.append(row);
    }
    return rows;
}

QList<MessageHistoryDao::Row> MessageHistoryDao::older(const QByteArray& sender,
                                                       const std::optional<std::pair<qint64, QByteArray>>& before,
                                                       int limit)
{
    // A separate statement is needed here: comparing with a bound NULL is never true, so the paged
    // query would give no rows.
    if (!before) {
        auto use = _newest.use();
        use.bind(1, sender);
        use.bind(2, qint64(limit));
        return _rows(use);
    }
    auto use = _older.use();
    use.bind(1, sender);
    use.bind(2, before->first);
    use.bind(3, before->second);
    // SQLite takes a negative LIMIT as no limit, and 0 gives an empty page.
    use.bind(4, qint64(limit));
    return _rows(use);
}

QList<MessageHistoryDao::Row>
MessageHistoryDao::newer(const QByteArray& sender, const std::optional<std::pair<qint64, QByteArray>>& after, int limit)
{
    if (!after) {
        auto use = _oldest.use();
        use.bind(1, sender);
        use.bind(2, qint64(limit));
        return _rows(use);
    }
    auto use = _newer.use();
    use.bind(1, sender);
    use.bind(2, after->first);
    use.bind(3, after->second);
    use.bind(4, qint64(limit));
    return _rows(use);
}

QList<MessageHistoryDao::Row> MessageHistoryDao::arrivedAfter(const QByteArray& sender, qint64 arrival)
{
    auto use = _arrived.use();
    use.bind(1, arrival);
    use.bind(2, sender);
    return _rows(use);
}

QList<MessageHistoryDao::Row> MessageHistoryDao::since(const QByteArray& sender, qint64 stamp)
{
    auto use = _since.use();
    use.bind(1, sender);
    use.bind(2, stamp);
    return _rows(use);
}

qint64 MessageHistoryDao::maxArrival()
{
    auto use = _maxArrival.use();
    if (!use.step())
        return 0;
    // On an empty table max() still yields one row, holding NULL, which converts to 0 here.
    return use.row().value(QStringLiteral("arrival")).toLongLong();
}

std::optional<QByteArray> MessageHistoryDao::txidAt(qint64 arrival)
{
    auto use = _txidAt.use();
    use.bind(1, arrival);
    if (!use.step())
        return std::nullopt;
    return use.row().value(QStringLiteral("txid")).toByteArray();
}

qint64 MessageHistoryDao::count(const QByteArray& sender)
{
    auto use = _count.use();
    use.bind(1, sender);
    if (!use.step())
        return 0;
    return use.row().value(QStringLiteral("rows")).toLongLong();
}
