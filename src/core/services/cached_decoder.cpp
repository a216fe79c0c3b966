#include "core/services/cached_decoder.h"

#include "core/platform/log_crypto.h"

#include <QLoggingCategory>

#include <exception>

std::optional<MessageCodec::Content> CachedDecoder::open(QByteArrayView body, QByteArrayView txid,
                                                         LocalSeal::Batch& batch, QByteArray& scratch,
                                                         bool* refused)
{
    const LocalSeal::Opened status = batch.open(body, MessageCacheDao::identityOf(txid), scratch);
    if (refused)
        *refused = status == LocalSeal::Opened::failed || status == LocalSeal::Opened::otherKey;
    if (status != LocalSeal::Opened::ok)
        return std::nullopt;
    auto content = MessageCodec::parseContent(scratch);
    scratch.fill('\0');
    if (!content && refused)
        *refused = true;
    return content;
}

CachedDecoder::Decoded CachedDecoder::decode(const RecordModel& record, const std::optional<QByteArray>& cached,
                                             const std::optional<AccountModel>& account, const LocalSeal& seal)
{
    Decoded decoded;
    if (cached) {
        const LocalSeal::Result opened = seal.open(*cached, MessageCacheDao::identityOf(record.txid));
        if (opened.status == LocalSeal::Opened::ok) {
            if (auto content = MessageCodec::parseContent(opened.plain)) {
                decoded.content = std::move(*content);
                decoded.fromCache = true;
                return decoded;
            }
        }
        if (opened.status == LocalSeal::Opened::failed)
            qCWarning(lcCrypto) << "a cached message did not open; it is decrypted again from its record";
    }
    decoded.content = MessageCodec::decodeContent(record, account);
    // Only what the account could read is worth keeping: without an account nothing was tried.
    if (account) {
        if (auto body = seal.seal(MessageCodec::serializeContent(decoded.content),
                                  MessageCacheDao::identityOf(record.txid)))
            decoded.toStore = MessageCacheDao::Entry{record.txid, record.sender, record.stamp, *body};
    }
    return decoded;
}

CachedDecoder::Decoded CachedDecoder::decode(const RecordModel& record, const QHash<QByteArray, QByteArray>& cached,
                                             const std::optional<AccountModel>& account, const LocalSeal& seal)
{
    const auto body = cached.constFind(record.txid);
    return decode(record, body == cached.cend() ? std::nullopt : std::optional<QByteArray>(*body), account, seal);
}

QHash<QByteArray, QByteArray> CachedDecoder::bodiesFor(MessageCacheDao& cache, const LocalSeal& seal,
                                                       const QList<RecordModel>& rows)
{
    if (!seal.hasKey() || rows.isEmpty())
        return {};
    QList<QByteArray> txids;
    txids.reserve(rows.size());
    for (const RecordModel& row : rows)
        txids.append(row.txid);
    try {
        return cache.bodies(txids);
    } catch (const std::exception& e) {
        qCInfo(lcCrypto) << "the message cache could not be read; the rows are decrypted:" << e.what();
        return {};
    }
}

void CachedDecoder::storeDecrypted(MessageCacheDao& cache, const QList<MessageCacheDao::Entry>& entries)
{
    if (entries.isEmpty())
        return;
    try {
        cache.store(entries, false);
    } catch (const std::exception& e) {
        qCInfo(lcCrypto) << "decrypted messages were not cached:" << e.what();
    }
}
