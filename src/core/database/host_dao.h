#pragma once
// Server endpoints (table Host) with the count of picks since each was last confirmed. Every
// operation is one statement and throws SQLite::Exception on failure.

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
    void increaseCount(qint64 uid);
    // Deletes the row with that uid (the table's "delete").
    void remove(qint64 uid);
    qint64 getCount();
    // One endpoint chosen at random; none when the table is empty.
    std::optional<HostItem> pickOneHost();

private:
    PreparedStatement _insert;
    PreparedStatement _insertWithUid;
    PreparedStatement _resetHost;
    PreparedStatement _increaseCount;
    PreparedStatement _delete;
    PreparedStatement _getCount;
    PreparedStatement _pickOneHost;
};
