/*
 * Turns message records into readable content, using a cached copy when it parses and decrypting
 * the record otherwise. For a list of rows, contentsFor fetches the cached bytes by txid, decode
 * handles each row, and the toStore entries it yields fit storeDecrypted. Standard exceptions from
 * reading or writing the cache are logged and not passed on, so the records remain the source.
 */
#include "core/services/cached_decoder.h"

#include "core/platform/log_crypto.h"

#include <QLoggingCategory>

#include <exception>

CachedDecoder::Decoded CachedDecoder::decode(const RecordModel& record, const std::optional<QByteArray>& cached,
                                             const std::optional<AccountModel>& account, const LocalSeal& seal)
{
    Decoded decoded;
    if (cached) {
        if (auto content = MessageCodec::parseContent(*cached)) {
            decoded.content = std::move(*content);
            decoded.fromCache = true;
            return decoded;
        }
        qCWarning(lcCrypto) << "a cached message did not read; it is decrypted again from its record";
    }
    decoded.content = MessageCodec::decodeContent(record, account);
    // Only what the account could read is worth keeping: without an account nothing was tried.
    if (account && seal.hasKey())
        decoded.toStore = MessageCacheDao::Entry{record.txid, MessageCodec::serializeContent(decoded.content)};
    return decoded;
}

CachedDecoder::Decoded CachedDecoder::decode(const RecordModel& record, const QHash<QByteArray, QByteArray>& cached,
                                             const std::optional<AccountModel>& account, const LocalSeal& seal)
{
    const auto content = cached.constFind(record.txid);
    // A txid absent from the hash becomes nullopt and leads to decryption; a present but empty
    // value is still passed on and has to parse.
    return decode(record, content == cached.cend() ? std::nullopt : std::optional<QByteArray>(*content), account, seal);
}

QHash<QByteArray, QByteArray> CachedDecoder::contentsFor(MessageCacheDao& cache, const LocalSeal& seal,
                                                         const QList<RecordModel>& rows)
{
    // An empty hash is a valid answer: every later lookup misses, so each row is decrypted.
    if (!seal.hasKey() || rows.isEmpty())
        return {};
    QList<QByteArray> txids;
    txids.reserve(rows.size());
    for (const RecordModel& row : rows)
        txids.append(row.txid);
    try {
        // Made inside the try, so a throw while preparing the batch also ends in the empty hash.
        const std::unique_ptr<LocalSeal::Batch> batch = seal.batch();
        return cache.contents(txids, *batch);
    } catch (const std::exception& e) {
        qCInfo(lcCrypto) << "the message cache could not be read; the rows are decrypted:" << e.what();
        return {};
    }
}

void CachedDecoder::storeDecrypted(MessageCacheDao& cache, const LocalSeal& seal,
                                   const QList<MessageCacheDao::Entry>& entries)
{
    if (entries.isEmpty())
        return;
    try {
        const std::unique_ptr<LocalSeal::Batch> batch = seal.batch();
        cache.store(entries, *batch, false);
    } catch (const std::exception& e) {
        // The caller is not told, since a lost write only means decrypting again later.
        qCInfo(lcCrypto) << "decrypted messages were not cached:" << e.what();
    }
}
