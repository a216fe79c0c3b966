#pragma once
// The one way a Record row becomes a chat message: from the sealed message cache when it holds
// the row under the current key and the body authenticates for that row, else through the
// account's RSA key (MessageCodec), handing back the sealed body to store. A body that fails to
// open (changed, truncated, moved from another row, sealed under an earlier key) is never used:
// the row is decrypted again from its record. Without a storage key (a locked keyring) nothing
// sealed is opened or made and every row takes the RSA way. Pure functions; any thread.

#include "core/crypto/account_model.h"
#include "core/crypto/local_seal.h"
#include "core/database/message_cache_dao.h"
#include "core/models/chat_message_item.h"
#include "core/models/record_model.h"
#include "core/services/message_codec.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <optional>

class CachedDecoder
{
public:
    struct Decoded
    {
        MessageCodec::Content content;
        bool fromCache = false;
        // The row's new cache entry when it was decrypted the slow way and a key was there.
        std::optional<MessageCacheDao::Entry> toStore;
    };

    // `cached` is the row's cache body when the cache had one.
    static Decoded decode(const RecordModel& record, const std::optional<QByteArray>& cached,
                          const std::optional<AccountModel>& account, const LocalSeal& seal);
    // The same with the bodies read for a batch of rows (see bodiesFor).
    static Decoded decode(const RecordModel& record, const QHash<QByteArray, QByteArray>& cached,
                          const std::optional<AccountModel>& account, const LocalSeal& seal);

    // On the thread of `cache`'s connection: the cache's bodies for the rows, none without a key
    // or when the cache cannot be read (then the rows take the RSA way).
    static QHash<QByteArray, QByteArray> bodiesFor(MessageCacheDao& cache, const LocalSeal& seal,
                                                   const QList<RecordModel>& rows);
    // Stores what was decrypted the slow way, unless another connection is writing just now (the
    // caller's thread never waits: the rows are sealed again the next time they are met).
    static void storeDecrypted(MessageCacheDao& cache, const QList<MessageCacheDao::Entry>& entries);

    // The content a cache body holds for `txid`, or none when it does not open for it; then
    // `refused` (when given) says whether the body itself is bad (not only the key missing).
    static std::optional<MessageCodec::Content> open(QByteArrayView body, QByteArrayView txid,
                                                     LocalSeal::Batch& batch, QByteArray& scratch,
                                                     bool* refused = nullptr);
};
