/*
 * Writes a transaction output as a big-endian byte record and reads one back. The fields of the
 * head sit at fixed offsets, followed by the encrypted content and an optional text. encode works
 * out the size and appends in layout order; decode resets the object, checks the lengths before it
 * reads, and sets the output id last, which encode never writes.
 */
#include "core/models/tx_out.h"

#include <QtEndian>

namespace {

template <typename T> void appendBigEndian(QByteArray& out, T value)
{
    uchar be[sizeof(T)];
    qToBigEndian<T>(value, be);
    out.append(reinterpret_cast<const char*>(be), sizeof(T));
}

void appendAddress(QByteArray& out, const QByteArray& address)
{
    // Cutting or padding to exactly 32 bytes keeps the later fields at their offsets; a 20-byte
    // address gets 12 zeros.
    const QByteArray head = address.left(TxOut::addressSize);
    out.append(head);
    out.append(QByteArray(TxOut::addressSize - head.size(), '\0'));
}

} // namespace

QByteArray TxOut::encode(quint8 direction) const
{
    const bool withText = text.has_value() && !text->isEmpty();
    // With 100 encrypted bytes and a 10-byte text this is 90 + 100 + 4 + 10 = 204, and the body
    // length written is 199.
    const qsizetype total = headSize + encrypted.size() + (withText ? 4 + text->size() : 0);

    QByteArray record;
    record.reserve(total);
    record.append(static_cast<char>(recordType));
    appendBigEndian<qint32>(record, qint32(total - 5));
    appendAddress(record, recipient);
    appendAddress(record, sender);
    appendBigEndian<qint64>(record, value);
    appendBigEndian<qint64>(record, stamp);
    record.append(static_cast<char>(direction));
    appendBigEndian<qint32>(record, qint32(encrypted.size()));
    record.append(encrypted);
    if (withText) {
        appendBigEndian<qint32>(record, qint32(text->size()));
        record.append(*text);
    }
    return record;
}

bool TxOut::decode(const QByteArray& recordBytes, quint32 outputIndex, qint64 floor, const QByteArray& txIdBytes)
{
    Q_UNUSED(floor);
    // Shallow copies, so arguments that alias this output's own fields survive the reset.
    const QByteArray record = recordBytes;
    const QByteArray txId = txIdBytes;
    *this = TxOut(); // a failed decode leaves nothing of an earlier output behind
    if (record.size() < headSize)
        return false;
    const auto* r = reinterpret_cast<const uchar*>(record.constData());
    if (r[0] != recordType)
        return false;
    // Offset 86 is 5 + 32 + 32 + 8 + 8 + 1; the size check above guarantees its four bytes exist.
    const qint32 encryptedLength = qFromBigEndian<qint32>(r + 86);
    // The sum is made in 64 bits because a length near the 32-bit maximum would overflow an int.
    if (encryptedLength < 0 || qint64(headSize) + encryptedLength > record.size())
        return false;

    recipient = record.mid(5, addressSize);
    sender = record.mid(37, addressSize);
    value = qFromBigEndian<qint64>(r + 69);
    stamp = qFromBigEndian<qint64>(r + 77);
    direction = r[85];
    encrypted = record.mid(headSize, encryptedLength);

    const qint64 textHead = qint64(headSize) + encryptedLength;
    if (record.size() - textHead >= 4) {
        const qint32 textLength = qFromBigEndian<qint32>(r + textHead);
        // A length of 0 gives a text that is present but empty, which encode leaves out again.
        if (textLength >= 0 && textHead + 4 + textLength <= record.size())
            text = record.mid(textHead + 4, textLength);
    }
    outputId = makeOutputId(txId, outputIndex);
    return true;
}

QByteArray TxOut::makeOutputId(const QByteArray& txId, quint32 outputIndex)
{
    // Appending to a copy leaves the caller's id unchanged; index 1 adds the bytes 00 00 00 01.
    QByteArray id = txId;
    appendBigEndian<quint32>(id, outputIndex);
    return id;
}
