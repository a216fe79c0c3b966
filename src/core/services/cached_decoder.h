#pragma once
// The one way a Record row becomes a chat message: from the sealed message cache when it holds
// an entry for the row that opens under the current key and still belongs to the row (see
// MessageCacheDao), else through the account's RSA key (MessageCodec), handing back the entry to
// store. An entry that fails (its bundle changed, truncated, moved, sealed under an earlier key,
// or its row no longer the one it was decrypted from) is never used: the row is decrypted again
// from its record. Without a storage key (a locked keyring) nothing sealed is opened or made and
// every row takes the RSA way. Pure functions; any thread.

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

    // `cached` is the row's cached content (MessageCacheDao::contents) when the cache had it.
    static Decoded decode(const RecordModel& record, const std::optional<QByteArray>& cached,
                          const std::optional<AccountModel>& account, const LocalSeal& seal);
    // The same with the contents read for a batch of rows (see contentsFor).
    static Decoded decode(const RecordModel& record, const QHash<QByteArray, QByteArray>& cached,
                          const std::optional<AccountModel>& account, const LocalSeal& seal);

    // On the thread of `cache`'s connection: the cached contents of the rows, none without a key
    // or when the cache cannot be read (then the rows take the RSA way).
    static QHash<QByteArray, QByteArray> contentsFor(MessageCacheDao& cache, const LocalSeal& seal,
                                                     const QList<RecordModel>& rows);
    // Stores what was decrypted the slow way, unless another connection is writing just now (the
    // caller's thread never waits: the rows are cached again the next time they are met).
    static void storeDecrypted(MessageCacheDao& cache, const LocalSeal& seal,
                               const QList<MessageCacheDao::Entry>& entries);
};
