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

    // The content a cache body holds for `txid`, or none when it does not open for it; then
    // `refused` (when given) says whether the body itself is bad (not only the key missing).
    static std::optional<MessageCodec::Content> open(QByteArrayView body, QByteArrayView txid,
                                                     LocalSeal::Batch& batch, QByteArray& scratch,
                                                     bool* refused = nullptr);
};
