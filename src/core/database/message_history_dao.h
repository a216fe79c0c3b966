#pragma once
// The reads a chat makes of the ledger (table Record): the rows of one conversation (rows whose
// sender is the other party) page by page toward older or newer ones, ordered by (stamp, txid) so rows
// with equal stamps are all met, and the rows that arrived since a given SQLite rowid. Every
// operation is one statement, bound by value, and throws SQLite::Exception on failure.

#include "core/database/prepared_statement.h"
#include "core/models/record_model.h"

#include <QByteArray>
#include <QList>
#include <optional>
#include <utility>

class MessageHistoryDao
{
public:
    struct Row
    {
        qint64 arrival = 0; // the row's rowid: grows with every insert
        RecordModel record;
        bool readable = true; // false when a required column is missing (record then partial)
    };

    explicit MessageHistoryDao(SQLite::Database& connection);

    // The statements (for checks of their query plans).
    static const char* const newestSql;
    static const char* const olderSql;
    static const char* const oldestSql;
    static const char* const newerSql;
    static const char* const arrivedSql;
    static const char* const sinceSql;
    static const char* const maxArrivalSql;
    static const char* const txidAtSql;
    static const char* const countSql;

    // At most `limit` rows of the conversation older than `before` in (stamp, txid) order, the
    // newest first; without `before`, the newest rows whatever their stamps.
    QList<Row> older(const QByteArray& sender, const std::optional<std::pair<qint64, QByteArray>>& before, int limit);
    // At most `limit` rows of the conversation newer than `after` in (stamp, txid) order, the
    // oldest first; without `after`, the oldest rows.
    QList<Row> newer(const QByteArray& sender, const std::optional<std::pair<qint64, QByteArray>>& after, int limit);
    // The conversation's rows with a rowid above `arrival`, in arrival order. Walks the new rows
    // of the whole table (not the conversation's index), so its cost follows what arrived.
    QList<Row> arrivedAfter(const QByteArray& sender, qint64 arrival);
    // Every row of the conversation stamped at or after `stamp`, for re-checking after rows
    // were deleted.
    QList<Row> since(const QByteArray& sender, qint64 stamp);
    // The highest rowid in the table; 0 when empty.
    qint64 maxArrival();
    // The txid of the row with that rowid, or none.
    std::optional<QByteArray> txidAt(qint64 arrival);
    // How many rows the conversation has (read or not), for telling how far a walk through it is.
    qint64 count(const QByteArray& sender);

private:
    QList<Row> _rows(PreparedStatement::Use& use);

    PreparedStatement _newest;
    PreparedStatement _older;
    PreparedStatement _oldest;
    PreparedStatement _newer;
    PreparedStatement _arrived;
    PreparedStatement _since;
    PreparedStatement _maxArrival;
    PreparedStatement _txidAt;
    PreparedStatement _count;
};
