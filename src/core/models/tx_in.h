#pragma once
// One transaction input: the id of the output it spends and the spender's signature over that id.
//
// Record layout (type 3): 03 | body length (36 + 4 + n) | 36-byte output id | n (signed 32-bit) |
// n signature bytes. All numbers big-endian.

#include <QByteArray>
#include <QtGlobal>

class TxIn
{
public:
    static constexpr quint8 recordType = 3;
    static constexpr int outputIdSize = 36;
    static constexpr int headSize = 45; // type, body length, output id, signature length

    QByteArray prevOutputId; // 36 bytes: transaction id + 4-byte output index
    QByteArray signature;    // RSA PKCS#1 v1.5 over SHA-256 of prevOutputId (512 bytes for RSA-4096)

    // The input record. prevOutputId is written as exactly 36 bytes (cut or zero-padded), so
    // the record always has the layout above.
    QByteArray encode() const;

    // Fills prevOutputId and signature from an input record and gives true, or gives false and
    // clears both. False when the bytes are fewer than 45, the type is not 3, the signature
    // length is negative or runs past the end. The body length field is not compared and bytes
    // after the signature are ignored.
    bool decode(const QByteArray& record);

    // The spend marker stored for the output this input spends: the input's index among the
    // inputs of its transaction (4 bytes, big-endian) followed by the spending transaction id.
    static QByteArray spendMarker(quint32 inputIndex, const QByteArray& txId);
};
