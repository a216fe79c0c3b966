#pragma once
// The sealed message cache (table MessageCache): what each Record row holds once decrypted, so a
// message is decrypted with the account's RSA key once, not every time it is shown or searched.
// One row per Record row: its txid, sender and stamp (the Record row shows them in the clear
// already) and the content sealed with the local storage key for the row (LocalSeal, the table
// and txid as additional data). The bodies are opaque here: sealing and opening happen in the
// callers (see CachedDecoder). The table is made at its first use when missing; the schema
// version stays. Every call throws SQLite::Exception.

#include "core/database/prepared_statement.h"
#include "core/models/record_model.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <functional>
#include <optional>
#include <utility>

class MessageCacheDao
{
public:
    struct Entry
    {
        QByteArray txid;
        QByteArray sender;
        qint64 stamp = 0;
        QByteArray body; // sealed
    };
    // One row met by walk(); the views are valid only during the call.
    struct View
    {
        QByteArrayView txid;
        QByteArrayView sender;
        qint64 stamp = 0;
        QByteArrayView body;
    };

    explicit MessageCacheDao(SQLite::Database& connection);

    // What a row's body is sealed for: its table and txid, so a body opens for no other row.
    static QByteArray identityOf(QByteArrayView txid);

    // The sealed bodies of those of `txids` the cache holds.
    QHash<QByteArray, QByteArray> bodies(const QList<QByteArray>& txids);
    std::optional<QByteArray> body(const QByteArray& txid);
    // Stores (or replaces) the rows in one transaction. With wait false, gives up at once (false)
    // when another connection holds the write lock: the caller's thread never waits for a writer
    // (the rows are sealed again later by whoever meets them).
    bool store(const QList<Entry>& entries, bool wait = true);
    void remove(const QByteArray& txid);
    void clear();
    // Removes the rows sealed under another key than `keyId` (an earlier account's or the one
    // before a restore); gives how many.
    int dropOtherKeys(const QByteArray& keyId);
    // Removes the rows whose Record row is gone (a floor undone); gives how many.
    int dropOrphans();

    // Rows of the cache; and rows of Record, for telling how far indexing is.
    qint64 count();
    qint64 recordCount();
    // At most `limit` Record rows the cache lacks, newest first by (stamp, txid), older than
    // `before` when given.
    QList<RecordModel> uncached(const std::optional<std::pair<qint64, QByteArray>>& before, int limit);
    // Calls `visit` for every row (of one sender when given) until it returns false; one statement.
    void walk(const std::optional<QByteArray>& sender, const std::function<bool(const View&)>& visit);

private:
    void _ensureTable();

    SQLite::Database& _connection;
    bool _tableReady = false;
    PreparedStatement _body;
    PreparedStatement _store;
    PreparedStatement _remove;
    PreparedStatement _uncachedNewest;
    PreparedStatement _uncachedOlder;
};
