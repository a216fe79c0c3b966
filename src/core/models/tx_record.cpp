/*
 * Builds whole transaction records and splits received ones. encode joins the parts and wrapBody
 * adds the head; walk hashes the record and cuts it into raw inputs and outputs without decoding
 * them. input and output then decode a single part on request, so one bad part does not spoil the
 * rest.
 */
#include "core/models/tx_record.h"

#include "core/models/sub_record.h"

#include <QCryptographicHash>
#include <QtEndian>

QByteArray TxRecord::encode(const QList<TxIn>& inputs, const QList<TxOut>& outputs)
{
    QByteArray body;
    for (const TxIn& in : inputs)
        body.append(in.encode());
    for (const TxOut& out : outputs)
        body.append(out.encode(out.direction));
    return wrapBody(body);
}

QByteArray TxRecord::wrapBody(const QByteArray& body)
{
    QByteArray record;
    record.reserve(SubRecord::headSize + body.size());
    record.append(static_cast<char>(recordType));
    uchar be[4];
    qToBigEndian<qint32>(qint32(body.size()), be);
    record.append(reinterpret_cast<const char*>(be), 4);
    record.append(body);
    return record;
}

QByteArray TxRecord::transactionId(const QByteArray& record)
{
    return QCryptographicHash::hash(record, QCryptographicHash::Sha256);
}

std::optional<TxRecord> TxRecord::walk(const QByteArray& record)
{
    constexpr qsizetype head = SubRecord::headSize;
    if (record.size() < head || static_cast<uchar>(record[0]) != recordType)
        return std::nullopt;

    TxRecord result;
    // Hashed over every byte received, so trailing bytes that the walk does not use still change
    // the id.
    result.txId = transactionId(record);
    qsizetype position = head;
    while (record.size() - position >= head) {
        const auto [type, length] = SubRecord::head(record, position);
        // The room left is found by subtraction, so a huge length cannot overflow the test.
        if (length < 0 || qint64(length) > record.size() - position - head)
            break;
        const qsizetype size = head + length;
        // Parts are stored undecoded so that a malformed one keeps its place and later indexes,
        // which go into output ids, do not shift.
        if (type == TxIn::recordType)
            result.inputRecords.append(record.mid(position, size));
        else if (type == TxOut::recordType)
            result.outputRecords.append(record.mid(position, size));
        // Advances at least 5 bytes, so the loop ends. A 45-byte input and a 90-byte output move
        // position from 5 to 50 to 140, the record's end.
        position += size;
    }
    return result;
}

std::optional<TxIn> TxRecord::input(qsizetype index) const
{
    if (index < 0 || index >= inputRecords.size())
        return std::nullopt;
    TxIn in;
    if (!in.decode(inputRecords[index]))
        return std::nullopt;
    return in;
}

std::optional<TxOut> TxRecord::output(qsizetype index, qint64 floor) const
{
    if (index < 0 || index >= outputRecords.size())
        return std::nullopt;
    TxOut out;
    // The list index doubles as the output index, and txId must be the one walk set, since both
    // form the outputId.
    if (!out.decode(outputRecords[index], quint32(index), floor, txId))
        return std::nullopt;
    return out;
}
