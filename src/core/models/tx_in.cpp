/*
 * Writes and reads a transaction input as a fixed 45-byte head followed by the signature. encode
 * forces the output id to its full width, which lets decode use fixed offsets.
 */
#include "core/models/tx_in.h"

#include <QtEndian>

namespace {

void appendBigEndian32(QByteArray& out, quint32 value)
{
    uchar be[4];
    qToBigEndian<quint32>(value, be);
    out.append(reinterpret_cast<const char*>(be), 4);
}

} // namespace

QByteArray TxIn::encode() const
{
    QByteArray id = prevOutputId.left(outputIdSize);
    // left() has already capped the id at 36 bytes, so the padding count is never negative.
    id.append(QByteArray(outputIdSize - id.size(), '\0'));

    QByteArray record;
    record.reserve(headSize + signature.size());
    record.append(static_cast<char>(recordType));
    // The length excludes the type byte and itself: a 512-byte signature gives 36 + 4 + 512 = 552.
    appendBigEndian32(record, quint32(outputIdSize + 4 + signature.size()));
    record.append(id);
    appendBigEndian32(record, quint32(signature.size()));
    record.append(signature);
    return record;
}

bool TxIn::decode(const QByteArray& recordBytes)
{
    const QByteArray record = recordBytes; // survives the reset below even if it aliases a field
    prevOutputId.clear();
    signature.clear();
    if (record.size() < headSize)
        return false;
    const auto* r = reinterpret_cast<const uchar*>(record.constData());
    if (r[0] != recordType)
        return false;
    const qint32 signatureLength = qFromBigEndian<qint32>(r + 41);
    // Added as 64-bit, since a length near 2^31 plus 45 would overflow a 32-bit sum.
    if (signatureLength < 0 || qint64(headSize) + signatureLength > record.size())
        return false;
    prevOutputId = record.mid(5, outputIdSize);
    signature = record.mid(headSize, signatureLength);
    return true;
}

QByteArray TxIn::spendMarker(quint32 inputIndex, const QByteArray& txId)
{
    QByteArray marker;
    marker.reserve(4 + txId.size());
    appendBigEndian32(marker, inputIndex);
    marker.append(txId);
    return marker;
}
