#pragma once
// The send queue (table SendQueue): the texts and files the user typed, in the order typed,
// with how far each one got. The table is made at the first use of the queue when it is missing,
// so a file written by a build without the queue opens unchanged. Every call throws
// SQLite::Exception.

#include "core/database/prepared_statement.h"
#include "core/models/send_item.h"

#include <QList>
#include <optional>

class SendQueueDao
{
public:
    explicit SendQueueDao(SQLite::Database& connection);

    // The new item's id.
    qint64 insert(const SendItem& item);
    // Every item, in the order typed; without file bodies when withBodies is false.
    QList<SendItem> items(bool withBodies = true);
    // The items for one contact, in the order typed, without file bodies (a chat shows them).
    QList<SendItem> itemsFor(const QByteArray& contact);
    std::optional<SendItem> item(qint64 id);
    // Writes state, reason, note, outbox uid, copy id and stamp and build time of the item.
    void update(const SendItem& item);
    // Drops the body of a confirmed item: the ledger has the message now.
    void dropBody(qint64 id);
    void remove(qint64 id);
    void clear();

    // Unspent, pending and reserved (spent by an upload the chain has not shown yet) values:
    // what the wallet will hold once every send in flight has come back.
    qint64 wholeBalance();

private:
    void _ensureTable();

    SQLite::Database& _connection;
    bool _tableReady = false;
    PreparedStatement _insert;
    PreparedStatement _items;
    PreparedStatement _itemsNoBodies;
    PreparedStatement _itemsFor;
    PreparedStatement _item;
    PreparedStatement _update;
    PreparedStatement _dropBody;
    PreparedStatement _remove;
    PreparedStatement _clear;
    PreparedStatement _wholeBalance;
};
