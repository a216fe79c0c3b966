#pragma once
// A whole transaction record (type 1): 01 | body length (i32, big-endian) | input and output
// records one after another. Encodes uploads and walks received records into their parts.

#include "core/models/tx_in.h"
#include "core/models/tx_out.h"

#include <QByteArray>
#include <QList>
#include <optional>

class TxRecord
{
public:
    static constexpr quint8 recordType = 1;
    // The largest body we upload, so a whole record stays within 5,242,880 bytes.
    static constexpr qsizetype maxBodyLength = 5242875;

    QByteArray txId;                 // SHA-256 of the whole record, head included
    QList<QByteArray> inputRecords;  // every type-3 sub-record in order; the index is the input index
    QList<QByteArray> outputRecords; // every type-4 sub-record in order; the index is the output index

    // The record for these inputs and outputs, in that order; each output is encoded with its
    // own direction field. The caller checks the body against maxBodyLength before uploading.
    static QByteArray encode(const QList<TxIn>& inputs, const QList<TxOut>& outputs);
    // 01, body length, body.
    static QByteArray wrapBody(const QByteArray& body);

    // SHA-256 of the record as received (32 bytes).
    static QByteArray transactionId(const QByteArray& record);

    // Splits a received record: none when it has fewer than 5 bytes or its type is not 1.
    // The body (offset 5 to the end of the record) is walked sub-record by sub-record; the walk
    // stops at a negative length or at a sub-record running past the end (those before it stay).
    // Inputs and outputs are counted whether they decode or not; other types are passed over.
    static std::optional<TxRecord> walk(const QByteArray& record);

    // Decodes inputRecords[i] / outputRecords[i]; none when that record does not decode.
    std::optional<TxIn> input(qsizetype index) const;
    std::optional<TxOut> output(qsizetype index, qint64 floor = 0) const;
};
