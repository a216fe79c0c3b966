#include "core/services/message_codec.h"

#include "core/constants/app_constants.h"
#include "core/crypto/aes_helper.h"
#include "core/crypto/rsa_helper.h"

#include <QStringList>

namespace {

// A text this program sends is at most 3 blocks; anyone can pay the user an output with
// megabytes of junk, and each block costs an RSA private-key operation (about 5 ms), so only
// this many blocks of one row are tried: twenty times the longest text we send.
constexpr qsizetype kMaxTextBlocks = 64;

const QString kNoAccount = QStringLiteral("No active account found");
const QString kAttachmentGone = QStringLiteral("The attachment is no longer stored");
const QString kAttachmentUnreadable = QStringLiteral("The attachment could not be decrypted");

} // namespace

// ---------------------------------------------------------------- encoding

std::optional<QByteArray> MessageCodec::encryptChunks(const QByteArray& plain, const RsaPublicKey& key)
{
    QByteArray out;
    out.reserve(((plain.size() + rsaChunkBytes - 1) / rsaChunkBytes) * qMax(key.modulusBytes(), 1));
    for (qsizetype at = 0; at < plain.size(); at += rsaChunkBytes) {
        auto block = RsaHelper::encryptByPublicKey(plain.mid(at, rsaChunkBytes), key);
        if (!block)
            return std::nullopt;
        out.append(*block);
    }
    return out;
}

QString MessageCodec::attachmentMetadata(const QString& name, const QString& mimeType, qint64 length,
                                         const QString& keyText, const QString& ivText)
{
    return QStringLiteral("name=") + name + QStringLiteral("\ntype=") + mimeType
        + QStringLiteral("\nlength=") + QString::number(length) + QStringLiteral("\nkey=")
        + keyText + QStringLiteral("\niv=") + ivText;
}

MessageCodec::EncodedAttachment MessageCodec::encodeAttachment(const QByteArray& bytes, const QString& name,
                                                               const QString& mimeType,
                                                               const RsaPublicKey& contactKey,
                                                               const RsaPublicKey& selfKey)
{
    EncodedAttachment encoded;
    const QString keyText = AesHelper::getRandString();
    const QString ivText = AesHelper::getRandString();
    auto encrypted = AesHelper::aesEncrypt256(bytes, keyText, ivText);
    if (!encrypted) {
        encoded.error = SendFailure{SendRefusal::fileEncryptionFailed};
        return encoded;
    }
    const QByteArray metadata = attachmentMetadata(name, mimeType, bytes.size(), keyText, ivText).toUtf8();
    auto forContact = RsaHelper::encryptByPublicKey(metadata, contactKey);
    auto forSelf = forContact ? RsaHelper::encryptByPublicKey(metadata, selfKey) : std::nullopt;
    if (!forContact || !forSelf) {
        encoded.error = SendFailure{SendRefusal::metadataEncryptionFailed};
        return encoded;
    }
    encoded.encryptedFile = *encrypted;
    encoded.metadataForContact = *forContact;
    encoded.metadataForSelf = *forSelf;
    return encoded;
}

QByteArray MessageCodec::paymentSliceNote(qint64 sliceUnits)
{
    return (QStringLiteral("RX-") + AppConstants::formatAmount(sliceUnits)).toUtf8();
}

QByteArray MessageCodec::paymentChangeNote(qint64 paidUnits)
{
    return (QStringLiteral("TX-") + AppConstants::formatAmount(paidUnits)).toUtf8();
}

// ---------------------------------------------------------------- decoding

QMap<QString, QString> MessageCodec::parseProperties(const QString& text)
{
    QMap<QString, QString> properties;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        properties.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return properties;
}

std::optional<ChatMessageItem> MessageCodec::decodeRecord(const RecordModel& record,
                                                          const std::optional<AccountModel>& account,
                                                          Pictures pictures)
{
    if (!account)
        return std::nullopt;
    const bool hasText = record.text && !record.text->isEmpty();
    const bool hasEncrypted = record.encrypted && !record.encrypted->isEmpty();

    ChatMessageItem item;
    item.stamp = record.stamp;
    item.direction = record.direction;
    item.txid = record.txid;

    if (hasText && !hasEncrypted) {
        // A plain note: the payment lines "RX-..." and "TX-...".
        item.text = QString::fromUtf8(*record.text);
        return item;
    }
    if (hasEncrypted && !hasText) {
        const QByteArray& cipher = *record.encrypted;
        QByteArray plain;
        bool anyBlock = false;
        qsizetype blocks = 0;
        for (qsizetype at = 0; at < cipher.size() && blocks < kMaxTextBlocks; at += rsaBlockBytes, ++blocks) {
            if (auto part = RsaHelper::decryptByPrivateKey(cipher.mid(at, rsaBlockBytes), account->privateKey)) {
                plain.append(*part);
                anyBlock = true;
            }
        }
        // Nothing decrypted (another key, or junk): there is no message to show.
        if (!anyBlock)
            return std::nullopt;
        item.text = QString::fromUtf8(plain);
        return item;
    }
    if (hasText && hasEncrypted) {
        const auto metadata = RsaHelper::decryptByPrivateKey(*record.text, account->privateKey);
        if (!metadata)
            return std::nullopt;
        const QMap<QString, QString> properties = parseProperties(QString::fromUtf8(*metadata));
        item.isAttachment = true;
        item.fileName = properties.value(QStringLiteral("name"), QStringLiteral("file"));
        item.mimeType = properties.value(QStringLiteral("type"), QStringLiteral("application/octet-stream"));
        // The size is that of the bytes that arrived, which the file's cipher (a stream mode)
        // keeps: the sender's "length" is only a claim, and shown it could be anything.
        item.fileLength = record.encrypted->size();
        const auto key = properties.constFind(QStringLiteral("key"));
        const auto iv = properties.constFind(QStringLiteral("iv"));
        if (pictures == Pictures::decrypt && item.mimeType->startsWith(QLatin1String("image/"))
            && key != properties.cend() && iv != properties.cend()) {
            if (auto picture = AesHelper::aesDecrypt256(*record.encrypted, *key, *iv))
                item.fileData = *picture;
        }
        return item;
    }
    return std::nullopt;
}

std::variant<QByteArray, QString> MessageCodec::decodeAttachmentFile(const std::optional<RecordModel>& record,
                                                                     const std::optional<AccountModel>& account)
{
    if (!account)
        return kNoAccount;
    if (!record || !record->text || !record->encrypted)
        return kAttachmentGone;
    const auto metadata = RsaHelper::decryptByPrivateKey(*record->text, account->privateKey);
    if (!metadata)
        return kAttachmentUnreadable;
    const QMap<QString, QString> properties = parseProperties(QString::fromUtf8(*metadata));
    const auto key = properties.constFind(QStringLiteral("key"));
    const auto iv = properties.constFind(QStringLiteral("iv"));
    if (key == properties.cend() || iv == properties.cend())
        return kAttachmentUnreadable;
    auto plain = AesHelper::aesDecrypt256(*record->encrypted, *key, *iv);
    if (!plain)
        return kAttachmentUnreadable;
    return *plain;
}
