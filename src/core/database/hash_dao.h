#pragma once
// Hash and time of every floor of the followed chain (table Hash). Every operation is one
// statement and throws SQLite::Exception on failure.

#include <QByteArray>
#include <optional>

#include "core/database/prepared_statement.h"
#include "core/models/hash_item.h"

class HashDao
{
public:
    explicit HashDao(SQLite::Database& connection);

    // Stores the floor, replacing a stored row of the same floor.
    void insert(const HashItem& item);
    void deleteFloor(qint64 floor);
    // none when the floor is not stored or its hash is NULL.
    std::optional<QByteArray> getHash(qint64 floor);
    // 0 when the floor is not stored or its time is NULL.
    qint64 getTime(qint64 floor);
    // The highest stored floor; 0 when the table is empty.
    qint64 getMaxFloor();

private:
    PreparedStatement _insert;
    PreparedStatement _deleteFloor;
    PreparedStatement _getHash;
    PreparedStatement _getTime;
    PreparedStatement _getMaxFloor;
};
