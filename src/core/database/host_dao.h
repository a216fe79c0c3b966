#pragma once
// Server endpoints (table Host) with the count of picks since each was last confirmed. Every
// operation throws SQLite::Exception on failure.

#include <QList>
#include <QString>
#include <optional>

#include "core/database/prepared_statement.h"
#include "core/models/host_item.h"

class HostDao
{
public:
    explicit HostDao(SQLite::Database& connection);

    // The new row's uid, or 0 when the endpoint is already stored (that row stays untouched).
    qint64 insert(const HostItem& item);
    // Confirms an endpoint: FailureCount 0 and the given stamp.
    void resetHost(const QString& hostAndPort, qint64 stamp);
    // FailureCount 0, the stamp kept: a server named the endpoint, which says nothing about
    // whether it works.
    void resetCount(const QString& hostAndPort);
    void increaseCount(qint64 uid);
    // Deletes the row with that uid (the table's "delete").
    void remove(qint64 uid);
    qint64 getCount();
    // One endpoint chosen at random; none when the table is empty.
    std::optional<HostItem> pickOneHost();
    // Every row, oldest first.
    QList<HostItem> getAll();
    // The endpoint that worked most recently; none when no stored endpoint ever has.
    std::optional<HostItem> lastWorkingHost();

    enum class Added { stored, known, full };
    struct AddResult
    {
        Added outcome = Added::full;
        qint64 uid = 0; // the new row's uid when stored
    };
    // Stores an endpoint (its uid ignored) in a table kept to at most maxRows rows, in one
    // transaction. A known endpoint is left untouched. When the table is full, room is made by
    // dropping the endpoint that never worked with the most failures (the newest of equals, so
    // that a flood of newcomers cannot push out what was learned before it); an endpoint that
    // has worked is never dropped, and with nothing else left the newcomer is not stored.
    AddResult insertBounded(const HostItem& item, qint64 maxRows);
    // Cuts the table to maxRows endpoints: those that worked first, then those that failed
    // least, oldest first. Gives the number of rows deleted.
    int trim(qint64 maxRows);
    // Marks every endpoint as never having worked (stamp 0).
    void forgetWorking();

private:
    SQLite::Database& _connection;
    PreparedStatement _insert;
    PreparedStatement _insertWithUid;
    PreparedStatement _insertIfRoom;
    PreparedStatement _find;
    PreparedStatement _evictForOneMore;
    PreparedStatement _resetHost;
    PreparedStatement _resetCount;
    PreparedStatement _increaseCount;
    PreparedStatement _delete;
    PreparedStatement _getCount;
    PreparedStatement _pickOneHost;
    PreparedStatement _getAll;
    PreparedStatement _lastWorking;
    PreparedStatement _trim;
    PreparedStatement _forgetWorking;
};
