/*
 * Turns message content into the bytes of a ledger row and back. When decoding, which of the
 * record's two parts are filled decides whether the row is a plain note, an RSA text or an
 * attachment. decodeContent() does the RSA work, and its Content then goes to itemOf() for
 * display, to decodeAttachmentFile() for the file, or through serializeContent() into bytes that
 * parseContent() and searchedField() read. Those last three share one byte layout and have to
 * change together.
 */
#include "core/services/message_codec.h"

#include "core/constants/app_constants.h"
#include "core/crypto/aes_helper.h"
#include "core/crypto/rsa_helper.h"
#include "core/models/varint.h"

#include <QStringList>

namespace {

// A text this program sends is at most 3 blocks; anyone can pay the user an output with
// megabytes of junk, and each block costs an RSA private-key operation (about 5 ms), so only
// this many blocks of one row are tried: twenty times the longest text we send.
constexpr qsizetype kMaxTextBlocks = 64;

// Error texts that decodeAttachmentFile() returns as the QString side of its variant; the type,
// not the wording, tells the caller that it failed.
const QString kNoAccount = QStringLiteral("No active account found");
const QString kAttachmentGone = QStringLiteral("The attachment is no longer stored");
const QString kAttachmentUnreadable = QStringLiteral("The attachment could not be decrypted");

} // namespace

// ---------------------------------------------------------------- encoding

std::optional<QByteArray> MessageCodec::encryptChunks(const QByteArray& plain, const RsaPublicKey& key)
{
    QByteArray out;
    // Chunks rounded up, times the size of an encrypted block: 1200 bytes make (1200 + 499) / 500
    // = 3 chunks, so 1536 bytes under a 512-byte key. Empty input skips the loop and gives an
    // empty result, not a failure.
    out.reserve(((plain.size() + rsaChunkBytes - 1) / rsaChunkBytes) * qMax(key.modulusBytes(), 1));
    for (qsizetype at = 0; at < plain.size(); at += rsaChunkBytes) {
        // A chunk border may cut a UTF-8 character in two. That does no harm, because
        // decodeContent() joins the decrypted bytes before it makes a string of them.
        auto block = RsaHelper::encryptByPublicKey(plain.mid(at, rsaChunkBytes), key);
        if (!block)
            return std::nullopt;
        out.append(*block);
    }
    return out;
}

// The words before "=" are the ones decodeContent() looks up, so a change here makes rows already
// sent unreadable.
QString MessageCodec::attachmentMetadata(const QString& name, const QString& mimeType, qint64 length,
                                         const QString& keyText, const QString& ivText)
{
    return QStringLiteral("name=") + name + QStringLiteral("\ntype=") + mimeType + QStringLiteral("\nlength=")
        + QString::number(length) + QStringLiteral("\nkey=") + keyText + QStringLiteral("\niv=") + ivText;
}

MessageCodec::EncodedAttachment MessageCodec::encodeAttachment(const QByteArray& bytes, const QString& name,
                                                               const QString& mimeType, const RsaPublicKey& contactKey,
                                                               const RsaPublicKey& selfKey)
{
    EncodedAttachment encoded;
    // Made anew for each file. They leave this function only inside the encrypted metadata, so
    // without it the file cannot be opened.
    const QString keyText = AesHelper::getRandString();
    const QString ivText = AesHelper::getRandString();
    auto encrypted = AesHelper::aesEncrypt256(bytes, keyText, ivText);
    if (!encrypted) {
        encoded.error = SendFailure{SendRefusal::fileEncryptionFailed};
        return encoded;
    }
    const QByteArray metadata = attachmentMetadata(name, mimeType, bytes.size(), keyText, ivText).toUtf8();
    // The metadata goes through a single RSA call, not encryptChunks(), because the decoding side
    // also opens it with a single call.
    auto forContact = RsaHelper::encryptByPublicKey(metadata, contactKey);
    auto forSelf = forContact ? RsaHelper::encryptByPublicKey(metadata, selfKey) : std::nullopt;
    if (!forContact || !forSelf) {
        encoded.error = SendFailure{SendRefusal::metadataEncryptionFailed};
        return encoded;
    }
    // Filled in only after all three encryptions succeeded, so a result with an error carries no
    // usable parts.
    encoded.encryptedFile = *encrypted;
    encoded.metadataForContact = *forContact;
    encoded.metadataForSelf = *forSelf;
    return encoded;
}

// The note is not encrypted. decodeContent() shows a row with just this part as it stands, without
// looking at the prefix.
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
        // Covers both a missing "=" (-1) and a line that begins with it (0). Later ones stay in
        // the value: "key=ab=c" gives "ab=c".
        if (eq <= 0)
            continue;
        properties.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return properties;
}

// Kind::none is the starting value, so each early return below means "no message to show". Without
// an account that holds even for plain notes, which need no key.
MessageCodec::Content MessageCodec::decodeContent(const RecordModel& record, const std::optional<AccountModel>& account)
{
    Content content;
    if (!account)
        return content;
    // A part that is absent and one that is present but empty count the same.
    const bool hasText = record.text && !record.text->isEmpty();
    const bool hasEncrypted = record.encrypted && !record.encrypted->isEmpty();

    if (hasText && !hasEncrypted) {
        // A plain note: the payment lines "RX-..." and "TX-...".
        content.kind = Content::Kind::text;
        content.text = QString::fromUtf8(*record.text);
        return content;
    }
    if (hasEncrypted && !hasText) {
        const QByteArray& cipher = *record.encrypted;
        QByteArray plain;
        bool anyBlock = false;
        qsizetype blocks = 0;
        // Reads at most 64 * 512 = 32768 bytes of cipher, whatever the row's size. A block that
        // does not decrypt is passed over and the others are still joined in order.
        for (qsizetype at = 0; at < cipher.size() && blocks < kMaxTextBlocks; at += rsaBlockBytes, ++blocks) {
            if (auto part = RsaHelper::decryptByPrivateKey(cipher.mid(at, rsaBlockBytes), account->privateKey)) {
                plain.append(*part);
                anyBlock = true;
            }
        }
        // Nothing decrypted (another key, or junk): there is no message to show.
        if (!anyBlock)
            return content;
        content.kind = Content::Kind::text;
        // Decoded once over the joined bytes: block by block, a character split between two blocks
        // would be lost.
        content.text = QString::fromUtf8(plain);
        return content;
    }
    // With both parts filled, the text part holds the RSA-encrypted metadata and the other the
    // file. The file is not decrypted here.
    if (hasText && hasEncrypted) {
        const auto metadata = RsaHelper::decryptByPrivateKey(*record.text, account->privateKey);
        if (!metadata)
            return content;
        const QMap<QString, QString> properties = parseProperties(QString::fromUtf8(*metadata));
        content.kind = Content::Kind::attachment;
        // The defaults stand in for a missing line; a line with an empty value stays empty. A
        // missing key or iv also ends up empty, which itemOf() and decodeAttachmentFile() check
        // before they decrypt.
        content.fileName = properties.value(QStringLiteral("name"), QStringLiteral("file"));
        content.mimeType = properties.value(QStringLiteral("type"), QStringLiteral("application/octet-stream"));
        content.fileKey = properties.value(QStringLiteral("key"));
        content.fileIv = properties.value(QStringLiteral("iv"));
    }
    return content;
}

std::optional<ChatMessageItem> MessageCodec::itemOf(const RecordModel& record, const Content& content,
                                                    Pictures pictures)
{
    if (content.kind == Content::Kind::none)
        return std::nullopt;
    ChatMessageItem item;
    item.stamp = record.stamp;
    item.direction = record.direction;
    item.txid = record.txid;
    if (content.kind == Content::Kind::text) {
        item.text = content.text;
        return item;
    }
    item.isAttachment = true;
    item.fileName = content.fileName;
    item.mimeType = content.mimeType;
    // The size is that of the bytes that arrived, which the file's cipher (a stream mode)
    // keeps: the sender's "length" is only a claim, and shown it could be anything.
    item.fileLength = record.encrypted ? record.encrypted->size() : 0;
    // A picture that cannot be decrypted still yields an item with its name, type and size, just
    // without file data.
    if (pictures == Pictures::decrypt && item.mimeType->startsWith(QLatin1String("image/"))
        && !content.fileKey.isEmpty() && !content.fileIv.isEmpty() && record.encrypted) {
        if (auto picture = AesHelper::aesDecrypt256(*record.encrypted, content.fileKey, content.fileIv))
            item.fileData = *picture;
    }
    return item;
}

std::optional<ChatMessageItem> MessageCodec::decodeRecord(const RecordModel& record,
                                                          const std::optional<AccountModel>& account, Pictures pictures)
{
    return itemOf(record, decodeContent(record, account), pictures);
}

namespace {

// A field: its UTF-8 bytes behind their length (a varint: most fields take one byte).
void appendField(QByteArray& out, const QString& field)
{
    // The length counts UTF-8 bytes, not the string's UTF-16 units: "é" is one unit but is written
    // as 2 and two bytes.
    const QByteArray utf8 = field.toUtf8();
    varint::append(out, quint64(utf8.size()));
    out.append(utf8);
}

// Takes one field off the front of `bytes`. `field` is a view into the same buffer, not a copy, so
// it is valid just as long as that buffer.
bool takeFieldBytes(QByteArrayView& bytes, QByteArrayView& field)
{
    quint64 size = 0;
    // The size is compared as unsigned before it is cast; a huge value cast first could turn
    // negative and pass.
    if (!varint::take(bytes, size) || size > quint64(bytes.size()))
        return false;
    field = bytes.first(qsizetype(size));
    bytes = bytes.sliced(qsizetype(size));
    return true;
}

bool takeField(QByteArrayView& bytes, QString& field)
{
    QByteArrayView utf8;
    if (!takeFieldBytes(bytes, utf8))
        return false;
    field = QString::fromUtf8(utf8);
    return true;
}

} // namespace

// The text "hi" becomes the bytes 01 02 68 69, and Kind::none the single byte 00. The enum's
// values are thus part of the stored form and must not be renumbered. The text or file name has to
// come first, since searchedField() reads just the first field.
QByteArray MessageCodec::serializeContent(const Content& content)
{
    QByteArray out(1, char(content.kind));
    if (content.kind == Content::Kind::text) {
        appendField(out, content.text);
    } else if (content.kind == Content::Kind::attachment) {
        appendField(out, content.fileName);
        appendField(out, content.mimeType);
        appendField(out, content.fileKey);
        appendField(out, content.fileIv);
    }
    return out;
}

std::optional<MessageCodec::Content> MessageCodec::parseContent(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    Content content;
    // A byte that is no known kind matches no case below, so `ok` stays false and the content is
    // refused.
    content.kind = Content::Kind(bytes[0]);
    bytes = bytes.sliced(1);
    bool ok = false;
    switch (content.kind) {
    case Content::Kind::none:
        ok = true;
        break;
    case Content::Kind::text:
        ok = takeField(bytes, content.text);
        break;
    case Content::Kind::attachment:
        ok = takeField(bytes, content.fileName) && takeField(bytes, content.mimeType)
            && takeField(bytes, content.fileKey) && takeField(bytes, content.fileIv);
        break;
    }
    // Bytes left over after the last field mean another layout, so they are refused as well.
    if (!ok || !bytes.isEmpty())
        return std::nullopt;
    return content;
}

// Reads the kind and the first field and does not look at what follows. The returned view points
// into the caller's buffer, which must outlive it.
std::optional<std::pair<MessageCodec::Content::Kind, QByteArrayView>> MessageCodec::searchedField(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    const auto kind = Content::Kind(bytes[0]);
    bytes = bytes.sliced(1);
    QByteArrayView field;
    if (kind == Content::Kind::none)
        return std::make_pair(kind, field);
    if ((kind != Content::Kind::text && kind != Content::Kind::attachment) || !takeFieldBytes(bytes, field))
        return std::nullopt;
    return std::make_pair(kind, field);
}

std::variant<QByteArray, QString> MessageCodec::decodeAttachmentFile(const RecordModel& record, const Content& content)
{
    if (content.kind != Content::Kind::attachment || !record.encrypted)
        return kAttachmentGone;
    if (content.fileKey.isEmpty() || content.fileIv.isEmpty())
        return kAttachmentUnreadable;
    auto plain = AesHelper::aesDecrypt256(*record.encrypted, content.fileKey, content.fileIv);
    if (!plain)
        return kAttachmentUnreadable;
    return *plain;
}

// Decrypts the metadata itself, for callers that hold no Content. The account is checked first, so
// without one the answer is the account error even when the row is gone.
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
    // The name and type are not needed for the bytes, so only the key and iv lines must be there.
    if (key == properties.cend() || iv == properties.cend())
        return kAttachmentUnreadable;
    auto plain = AesHelper::aesDecrypt256(*record->encrypted, *key, *iv);
    if (!plain)
        return kAttachmentUnreadable;
    return *plain;
}
