#pragma once
// The sealed message cache (table MessageCache): what the Record rows hold once decrypted, so a
// message is decrypted with the account's RSA key once, not every time it is shown or searched.
//
// Rows of the cache are bundles: Record rows are grouped by their rowid, bundleRows to a bundle,
// and a bundle holds the decrypted content of those of its rows the cache has, sealed together
// with the local storage key (LocalSeal) so the fixed costs of a sealed value and of a table row
// are shared by many messages (and a bundle is long enough for SQLite to keep most of it in
// whole overflow pages rather than in leaf pages it can only half fill). A bundle row: its
// number (rowid / bundleRows), a mask of the rows it holds in two words (low: bits 0-63, high:
// 64-127; bit i is rowid bundle * bundleRows + i) and the sealed body, whose additional data
// names the bundle and its mask, so a body opens for no other bundle and no other set of rows.
//
// Sealed, a body holds a secret salt, then per row of the mask in rowid order: a check (the
// first bytes of SHA-256 of the salt and the row's txid), the length of the content and the
// content (MessageCodec::serializeContent). The check tells an entry whose Record row is no
// longer the one it was decrypted from (a floor undone and the rowid given to another row, rows
// renumbered); such an entry is never used. Nothing here is trusted without opening the bundle:
// a body that does not open, or does not hold exactly the mask's rows, is refused as a whole.
//
// Writers (the indexer's connection, the window's) read, change and write a bundle in one write
// transaction, so neither loses the other's entries. The table is made at its first use when
// missing; a table of an earlier shape (a row per message) is dropped then: it is only a cache.
// Every call throws SQLite::Exception.

#include "core/crypto/local_seal.h"
#include "core/database/prepared_statement.h"
#include "core/models/record_model.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <array>
#include <functional>
#include <optional>
#include <utility>

class MessageCacheDao
{
public:
    static constexpr int bundleRows = 128;
    // Which rows of its bundle a bundle holds.
    using Mask = std::array<quint64, 2>;
    static bool holds(const Mask& mask, int bit) { return (mask[size_t(bit / 64)] >> (bit % 64)) & 1; }
    static int countOf(const Mask& mask);
    static constexpr int saltSize = 8;
    static constexpr int checkSize = 4;

    // The decrypted content of a Record row, to be cached.
    struct Entry
    {
        QByteArray txid;
        QByteArray content; // MessageCodec::serializeContent
    };
    // One bundle row met by walk(); the body is valid only during the call.
    struct View
    {
        qint64 bundle = 0;
        Mask mask{};
        QByteArrayView body;
    };
    // An opened bundle's plaintext read entry by entry; views into it.
    struct Item
    {
        qint64 rowid = 0;
        QByteArrayView check;
        QByteArrayView content;
    };
    // The Record row at a rowid, as a search shows it.
    struct Owner
    {
        QByteArray txid;
        QByteArray sender;
        qint64 stamp = 0;
    };
    struct Opened
    {
        QByteArrayView salt;
        QList<Item> items; // in rowid order, one per bit of the mask
    };

    explicit MessageCacheDao(SQLite::Database& connection);

    // What a bundle's body is sealed for: the table, the bundle and the rows it holds.
    static QByteArray identityOf(qint64 bundle, const Mask& mask);
    // The check of an entry for the row `txid` under a bundle's `salt`.
    static QByteArray checkOf(QByteArrayView salt, QByteArrayView txid);
    // Reads an opened bundle's plaintext; none when it does not hold exactly the mask's rows.
    static std::optional<Opened> parse(QByteArrayView plain, qint64 bundle, const Mask& mask);
    // The same into `into`, whose lists are reused (for walks over many bundles); false for none.
    static bool parse(QByteArrayView plain, qint64 bundle, const Mask& mask, Opened& into);

    // The contents of those of `txids` the cache holds for the Record row of that txid now
    // (entries whose bundle does not open or whose check fails are left out).
    QHash<QByteArray, QByteArray> contents(const QList<QByteArray>& txids, LocalSeal::Batch& batch);
    std::optional<Owner> ownerOf(qint64 rowid);
    // Stores (or replaces) the entries of Record rows (rows gone meanwhile are skipped), each
    // bundle read, changed and sealed again in one transaction; a bundle that does not open is
    // started afresh. With wait false, gives up at once (false) when another connection holds the
    // write lock: the caller's thread never waits for a writer (the rows are cached again later
    // by whoever meets them).
    bool store(const QList<Entry>& entries, LocalSeal::Batch& batch, bool wait = true);
    // Takes the entries of these Record rows out of their bundles.
    void removeRows(const QList<qint64>& rowids, LocalSeal::Batch& batch);
    // Drops a whole bundle that did not open, unless it was written again since it was read
    // (`body` is what was read).
    void removeBundle(qint64 bundle, const QByteArray& body);
    void clear();
    // Removes the bundles sealed under another key than `keyId` (an earlier account's or the one
    // before a restore); gives how many.
    int dropOtherKeys(const QByteArray& keyId);
    // Takes out the entries whose Record row is gone (a floor undone); gives how many.
    int dropOrphans(LocalSeal::Batch& batch);

    // Entries of the cache (rows the masks name); and rows of Record, for telling how far
    // indexing is.
    qint64 count();
    qint64 recordCount();
    // At most `limit` Record rows the cache lacks, newest first by (stamp, txid), older than
    // `before` when given.
    QList<RecordModel> uncached(const std::optional<std::pair<qint64, QByteArray>>& before, int limit);
    // Calls `visit` for every bundle until it returns false; one statement.
    void walk(const std::function<bool(const View&)>& visit);

private:
    void _ensureTable();
    // Within a write transaction: the bundle with `changes` applied (content, or none to take
    // the row out), sealed again (or deleted when nothing is left).
    void _rewrite(qint64 bundle, const QHash<qint64, std::optional<QByteArray>>& changes,
                  const QHash<qint64, QByteArray>& txids, LocalSeal::Batch& batch);
    // Runs `work` in BEGIN IMMEDIATE ... COMMIT; see store() for `wait`.
    bool _write(bool wait, const std::function<void()>& work);

    SQLite::Database& _connection;
    bool _tableReady = false;
    PreparedStatement _lookup;
    PreparedStatement _rowidOf;
    PreparedStatement _owner;
    PreparedStatement _bundle;
    PreparedStatement _put;
    PreparedStatement _delete;
    PreparedStatement _uncachedNewest;
    PreparedStatement _uncachedOlder;
};
