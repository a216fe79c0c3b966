#pragma once
// The send queue (table SendQueue): the texts and files the user typed, in the order typed,
// with how far each one got, and beside it (table SendQueueUpload) the upload each built item
// went out with, so that a send that did not come back in time can be sent again as the same
// transaction. The tables and their indexes are made at the first use of the queue when they are
// missing, so a file written by a build without the queue opens unchanged. Every call throws
// SQLite::Exception.
//
// With a seal attached (the program always attaches the account's), the bodies are stored sealed
// (column sealed = 1) under the row's identity and opened here, so callers see them as typed. A
// body that does not open (no key now, changed, moved from another row, an earlier account's key)
// leaves its item out of every read, and a new item is refused while the seal has no key. Bodies
// an older build stored in the clear (sealed = 0) are read as they are until sealStoredRows().
// Without a seal (tools, tests of other parts) bodies are stored as they are.

#include "core/database/prepared_statement.h"
#include "core/models/send_item.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <memory>
#include <optional>

class LocalSeal;

class SendQueueDao
{
public:
    explicit SendQueueDao(SQLite::Database& connection);
    ~SendQueueDao();

    void setSeal(std::shared_ptr<const LocalSeal> seal) { _seal = std::move(seal); }

    // Seals the bodies stored in the clear and removes the items sealed under another key (they
    // can never open again), when the seal has a key; gives how many rows it changed.
    int sealStoredRows();

    // The new item's id.
    qint64 insert(const SendItem& item);
    // Every item, in the order typed; without file bodies when withBodies is false.
    QList<SendItem> items(bool withBodies = true);
    // The items that still need the queue's work, in the order typed, without file bodies: not
    // confirmed, and of those not delivered only the ones that timed out (their transaction may
    // still come back). Read through the state index, so confirmed items cost nothing.
    QList<SendItem> activeItems();
    // The items for one contact, in the order typed, without file bodies (a chat shows them).
    QList<SendItem> itemsFor(const QByteArray& contact);
    std::optional<SendItem> item(qint64 id);
    // By item id, the size in bytes of each file of `contact` whose bytes are still stored (what
    // its bubble shows while the chat has no row of its own for it). Texts are not listed.
    QHash<qint64, qint64> fileSizesFor(const QByteArray& contact);
    // Writes state, reason, note, outbox uid, copy id and stamp and build time of the item.
    void update(const SendItem& item);
    // Drops the body of a confirmed item: the ledger has the message now.
    void dropBody(qint64 id);
    // Removes the item and its kept upload.
    void remove(qint64 id);
    void clear();
    // Removes every confirmed item but the newest `keep` (the chat shows their state a while).
    void trimConfirmed(int keep);

    // The upload an item was built with, kept until it is confirmed, rebuilt or removed.
    void keepUpload(qint64 id, const QByteArray& packet);
    std::optional<QByteArray> upload(qint64 id);
    void forgetUpload(qint64 id);

    // Where the user's chat shows the own copy `copyId` of a queued send (the time it was
    // typed), whatever time its transaction carries; none when no item made it.
    std::optional<qint64> typedStampOf(const QByteArray& copyId);

    // A transaction the queue still follows although the outbox may no longer hold it: an
    // item's kept upload (key = item id) or a watched payment (key = minus its uid). Its inputs
    // stay reserved until the queue says what became of it: delivered, spent by another
    // transaction, or not back within the delivery period.
    struct Held
    {
        qint64 key = 0;
        qint64 since = 0; // when it was built (ms since the epoch)
        QByteArray packet;
    };
    // By key; heldKeys() without the packets.
    QList<Held> heldUploads();
    QList<Held> heldKeys();

    // A payment followed until the ledger shows what became of it (table SendQueuePayment).
    struct WatchedPayment
    {
        qint64 uid = 0;
        QByteArray contact;
        qint64 amount = 0;
        QByteArray packet; // the upload as it went into the outbox
        QByteArray copyId; // the user's change output: its arrival proves the payment made
        qint64 builtAt = 0;
        qint64 dartUid = 0; // its outbox item
        int answer = 0;     // the last server answer to it, 0 for none
    };
    qint64 watchPayment(const WatchedPayment& payment);
    QList<WatchedPayment> watchedPayments();
    // Notes the server's answer to the payment whose upload is `packet`; false when none is.
    bool notePaymentAnswer(const QByteArray& packet, int answer);
    void forgetPayment(qint64 uid);

    // Item rows read so far through this object (tests watch what a look at the queue costs).
    qint64 rowsRead() const { return _rowsRead; }

    // Unspent, pending and reserved (spent by an upload the chain has not shown yet) values:
    // what the wallet will hold once every send in flight has come back.
    qint64 wholeBalance();
    // wholeBalance() where it is below `need`, else a value of at least `need`: the records
    // neither spent nor reserved are read first, through an index and only as far as the need;
    // every row (a walk of the whole table) only when they fall short.
    qint64 wholeBalanceUpTo(qint64 need);

private:
    void _ensureTable();
    // Opens the body of an item read with its sealed flag; false when it is to be left out.
    bool _openBody(SendItem& item, bool sealed) const;
    QList<SendItem> _readItems(PreparedStatement::Use& use);

    SQLite::Database& _connection;
    bool _tableReady = false;
    qint64 _rowsRead = 0;
    std::shared_ptr<const LocalSeal> _seal;
    PreparedStatement _insert;
    PreparedStatement _storeBody;
    PreparedStatement _items;
    PreparedStatement _itemsNoBodies;
    PreparedStatement _activeItems;
    PreparedStatement _itemsFor;
    PreparedStatement _item;
    PreparedStatement _fileSizesFor;
    PreparedStatement _update;
    PreparedStatement _dropBody;
    PreparedStatement _remove;
    PreparedStatement _clear;
    PreparedStatement _trimConfirmed;
    PreparedStatement _keepUpload;
    PreparedStatement _upload;
    PreparedStatement _forgetUpload;
    PreparedStatement _clearUploads;
    PreparedStatement _wholeBalance;
    PreparedStatement _unreservedValues;
    PreparedStatement _typedStamp;
    PreparedStatement _heldUploads;
    PreparedStatement _heldKeys;
    PreparedStatement _insertPayment;
    PreparedStatement _payments;
    PreparedStatement _paymentAnswered;
    PreparedStatement _removePayment;
    PreparedStatement _clearPayments;
};
