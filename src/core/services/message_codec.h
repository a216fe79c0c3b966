#pragma once
// How a chat's content travels in a ledger row, both ways in one place: a text as RSA blocks of
// its UTF-8 bytes, an attachment as the AES-encrypted file beside RSA-encrypted "key=value"
// metadata, a payment as its plain "RX-"/"TX-" notes. The sender encodes with these, the chat
// decodes with them, so the two sides cannot drift apart. Pure functions; any thread.

#include "core/crypto/account_model.h"
#include "core/models/chat_message_item.h"
#include "core/models/record_model.h"
#include "core/services/send_refusal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <optional>
#include <utility>
#include <variant>

class MessageCodec
{
public:
    // Plain bytes per RSA block when encrypting, and the size of one encrypted block.
    static constexpr qsizetype rsaChunkBytes = 500;
    static constexpr qsizetype rsaBlockBytes = 512;

    // ---- encoding

    // RSA-encrypts `plain` in chunks of 500 bytes, concatenated; none when a chunk fails.
    static std::optional<QByteArray> encryptChunks(const QByteArray& plain, const RsaPublicKey& key);
    // The attachment metadata: five lines name, type, length, key, iv joined by "\n".
    static QString attachmentMetadata(const QString& name, const QString& mimeType, qint64 length,
                                      const QString& keyText, const QString& ivText);

    // An attachment ready to be put into outputs: the file under a fresh key and iv, and its
    // metadata once for the contact and once for the user's own copy.
    struct EncodedAttachment
    {
        SendOutcome error; // set when encryption failed
        QByteArray encryptedFile;
        QByteArray metadataForContact;
        QByteArray metadataForSelf;
    };
    // About a second for the largest file: callers keep it off the UI thread.
    static EncodedAttachment encodeAttachment(const QByteArray& bytes, const QString& name, const QString& mimeType,
                                              const RsaPublicKey& contactKey, const RsaPublicKey& selfKey);

    // The notes of a payment: each slice the contact gets, and the user's change.
    static QByteArray paymentSliceNote(qint64 sliceUnits);
    static QByteArray paymentChangeNote(qint64 paidUnits);

    // ---- decoding

    // "key=value" lines, split at the first "=", both sides trimmed; lines without "=" or
    // beginning with it are skipped; a later key replaces an earlier one.
    static QMap<QString, QString> parseProperties(const QString& text);
    // Whether decodeRecord decrypts a picture's file too (the chat shows it) or leaves it out
    // (a search needs only the name).
    enum class Pictures { decrypt, skip };
    // A row as the chat shows it, or none when it is not shown (no account, another key, junk).
    // Pictures come with their decrypted file unless `pictures` says skip.
    static std::optional<ChatMessageItem> decodeRecord(const RecordModel& record,
                                                       const std::optional<AccountModel>& account,
                                                       Pictures pictures = Pictures::decrypt);

    // ---- what a row holds, once decrypted (what the sealed message cache keeps of it)

    // A row's content without the picture bytes: a text (a message or a payment's note), an
    // attachment's description (with the key and iv of its file), or no message at all (another
    // key, junk), so such a row is not tried again.
    struct Content
    {
        enum class Kind : char { none = 0, text = 1, attachment = 2 };
        Kind kind = Kind::none;
        QString text;
        QString fileName;
        QString mimeType;
        QString fileKey;
        QString fileIv;
    };
    // The RSA path: decrypts the row's text or its attachment's description.
    static Content decodeContent(const RecordModel& record, const std::optional<AccountModel>& account);
    // The chat's item for a row whose content is known; a picture's file is decrypted (AES with
    // the content's key) unless `pictures` says skip. None for Kind::none.
    static std::optional<ChatMessageItem> itemOf(const RecordModel& record, const Content& content,
                                                 Pictures pictures = Pictures::decrypt);
    // Content as bytes and back: kind (1 byte), then UTF-8 fields each behind its length (seven
    // bits a byte). parseContent gives none for bytes it did not write.
    static QByteArray serializeContent(const Content& content);
    static std::optional<Content> parseContent(QByteArrayView bytes);
    // Of serialized content, the kind and the UTF-8 bytes a search looks at (a text's words, a
    // file's name; empty for none), without making strings; none for bytes it did not write.
    static std::optional<std::pair<Content::Kind, QByteArrayView>> searchedField(QByteArrayView bytes);

    // The file of an attachment row (none when the row is gone): its bytes, or an English error text.
    static std::variant<QByteArray, QString> decodeAttachmentFile(const std::optional<RecordModel>& record,
                                                                  const std::optional<AccountModel>& account);
    // The same with the description already known (from the cache): no RSA.
    static std::variant<QByteArray, QString> decodeAttachmentFile(const RecordModel& record, const Content& content);
};
