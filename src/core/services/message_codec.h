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
#include <QMap>
#include <QString>
#include <optional>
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
    static EncodedAttachment encodeAttachment(const QByteArray& bytes, const QString& name,
                                              const QString& mimeType, const RsaPublicKey& contactKey,
                                              const RsaPublicKey& selfKey);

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
    // The file of an attachment row (none when the row is gone): its bytes, or an English error text.
    static std::variant<QByteArray, QString> decodeAttachmentFile(const std::optional<RecordModel>& record,
                                                                  const std::optional<AccountModel>& account);
};
