#pragma once
// The outbox (table Dart): framed packets of signed transactions waiting for the server to
// accept them, oldest first. Every operation is one statement and throws SQLite::Exception.

#include <QList>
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
    // Every queued item's uid and stamp, oldest first, without the content (an attachment's
    // packet is megabytes; the uploader chooses first and reads one packet when it writes).
    struct Entry
    {
        qint64 uid = 0;
        qint64 stamp = 0;
    };
    QList<Entry> entries();
    // One queued item with its content; none when it is no longer queued.
    std::optional<DartItem> item(qint64 uid);
    // The items queued at or after the stamp, with their content, oldest first.
    QList<DartItem> itemsQueuedSince(qint64 stamp);

private:
    PreparedStatement _insert;
    PreparedStatement _insertWithUid;
    PreparedStatement _pickOneItem;
    PreparedStatement _delete;
    PreparedStatement _hasItems;
    PreparedStatement _entries;
    PreparedStatement _item;
    PreparedStatement _since;
};
