#pragma once
// One message as the chat shows it, made from one Record row of the conversation: a text (a
// decrypted message or a payment's plain note) or an attachment (its metadata, and for pictures
// the decrypted file).

#include <QByteArray>
#include <QString>
#include <optional>

struct ChatMessageItem
{
    qint64 stamp = 0;                   // the row's stamp, ms since the Unix epoch
    qint64 direction = 0;               // the row's direction; odd means sent by the user
    std::optional<QString> text;        // text messages only
    std::optional<QString> fileName;    // attachment: file name as the sender gave it
    std::optional<QString> mimeType;    // attachment: media type
    std::optional<qint64> fileLength;   // attachment: size of the file that arrived, in bytes
    std::optional<QByteArray> fileData; // attachment: the decrypted file, pictures only
    bool isAttachment = false;

    // The row's txid: tells apart rows with the same stamp, keeps a message from being added
    // twice, and finds the attachment's bytes when they are asked for.
    QByteArray txid;

    // A send of the user's that the send queue still follows: its item id (0 when none), its
    // state and the reason it waits or failed (SendItem's numbers; -1 when none).
    qint64 queueId = 0;
    int delivery = -1;
    int deliveryReason = 0;
    int deliveryFloors = 0; // while it waits for its money to settle: floors to go

    bool isSent() const { return (direction & 1) != 0; }
};
