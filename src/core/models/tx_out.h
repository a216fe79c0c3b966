#pragma once
// One transaction output: who is paid, by whom, how much, and the content it carries.
//
// Record layout (type 4), big-endian: 04 | body length | recipient (32) | sender (32) |
// value (i64) | stamp (i64, ms) | direction (1) | encrypted length m (i32) | m bytes |
// [text length t (i32) | t bytes] — the text block only when the output has a non-empty text.

#include <QByteArray>
#include <QtGlobal>
#include <optional>

class TxOut
{
public:
    static constexpr quint8 recordType = 4;
    static constexpr int addressSize = 32;
    static constexpr int headSize = 90;          // everything before the encrypted content
    static constexpr quint8 directionPay = 0;    // the output pays the recipient
    static constexpr quint8 directionChange = 1; // the output returns change to the payer

    QByteArray recipient; // 32-byte address hash of the receiver
    QByteArray sender;    // 32-byte address hash of the payer; zeros when no user paid
    qint64 value = 0;     // units (1,000,000,000 per dollar)
    qint64 stamp = 0;     // sender's clock in ms since the Unix epoch
    quint8 direction = 0;
    QByteArray encrypted;           // possibly empty
    std::optional<QByteArray> text; // none when the output has no text block
    QByteArray outputId;            // set by decode: transaction id + 4-byte output index

    // The output record with byte 85 set to the given direction (the direction field is not
    // consulted). The first 32 bytes of recipient and sender are written, zero-padded if shorter.
    // A text block is written only when text is present and not empty.
    QByteArray encode(quint8 direction) const;

    // Fills every field from an output record and gives true, or resets the output to its
    // defaults and gives false. False when the bytes are fewer than 90, the type is not 4, the
    // encrypted length is negative or runs past the end. The text block is read only when 4 bytes follow the content and its length is
    // neither negative nor past the end; otherwise text stays none and decoding still succeeds.
    // Trailing bytes are ignored. floor is accepted for the caller's convenience and not used.
    bool decode(const QByteArray& record, quint32 outputIndex, qint64 floor, const QByteArray& txId);

    // The output id: the transaction id followed by the output index (4 bytes, big-endian).
    static QByteArray makeOutputId(const QByteArray& txId, quint32 outputIndex);
};
