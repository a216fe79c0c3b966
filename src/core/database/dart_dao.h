#pragma once
// The outbox (table Dart): framed packets of signed transactions waiting for the server to
// accept them, oldest first. Every operation is one statement and throws SQLite::Exception.

#include <optional>

#include "core/database/prepared_statement.h"
#include "core/models/dart_item.h"

class DartDao
{
public:
    explicit DartDao(SQLite::Database& connection);

    // The new row's uid; 0 when nothing was inserted (an item whose uid is already stored).
    qint64 insert(const DartItem& item);
    // The oldest queued item (smallest stamp) with its uid; none when the outbox is empty.
    std::optional<DartItem> pickOneItem();
    // Deletes the row with that uid (the table's "delete").
    void remove(qint64 uid);
    // True while any upload waits for the server's answer (reads no content).
    bool hasItems();

private:
    PreparedStatement _insert;
    PreparedStatement _insertWithUid;
    PreparedStatement _pickOneItem;
    PreparedStatement _delete;
    PreparedStatement _hasItems;
};
