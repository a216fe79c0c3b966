// Decodes arbitrary bytes as an input record, an output record and a whole transaction record,
// and checks that whatever decodes survives encoding and decoding again unchanged.
#include "core/models/tx_in.h"
#include "core/models/tx_out.h"
#include "core/models/tx_record.h"

#include <cstdint>
#include <cstdlib>

namespace {

void checkInput(const QByteArray& record)
{
    TxIn in;
    if (!in.decode(record)) {
        if (!in.prevOutputId.isEmpty() || !in.signature.isEmpty())
            std::abort();
        return;
    }
    if (in.prevOutputId.size() != TxIn::outputIdSize || in.signature.size() > record.size())
        std::abort();
    TxIn again;
    if (!again.decode(in.encode()) || again.prevOutputId != in.prevOutputId || again.signature != in.signature)
        std::abort();
}

void checkOutput(const QByteArray& record, quint32 index, const QByteArray& txId)
{
    TxOut out;
    if (!out.decode(record, index, 0, txId))
        return;
    if (out.recipient.size() != 32 || out.sender.size() != 32 || out.encrypted.size() > record.size()
        || (out.text && out.text->size() > record.size()) || out.outputId != TxOut::makeOutputId(txId, index))
        std::abort();
    TxOut again;
    if (!again.decode(out.encode(out.direction), index, 0, txId))
        std::abort();
    // An empty text block is not written again, so it comes back as none.
    const bool textSame = (out.text && !out.text->isEmpty()) ? again.text == out.text : !again.text;
    if (again.recipient != out.recipient || again.sender != out.sender || again.value != out.value
        || again.stamp != out.stamp || again.direction != out.direction || again.encrypted != out.encrypted
        || !textSame)
        std::abort();
}

void checkRecord(const QByteArray& record)
{
    const auto walked = TxRecord::walk(record);
    if (!walked)
        return;
    qsizetype total = 0;
    for (qsizetype i = 0; i < walked->inputRecords.size(); ++i) {
        checkInput(walked->inputRecords[i]);
        walked->input(i);
        total += walked->inputRecords[i].size();
    }
    for (qsizetype i = 0; i < walked->outputRecords.size(); ++i) {
        checkOutput(walked->outputRecords[i], quint32(i), walked->txId);
        walked->output(i);
        total += walked->outputRecords[i].size();
    }
    if (total > record.size() - 5)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray txId(32, '\x5a');
    checkInput(bytes);
    checkOutput(bytes, 0, txId);
    checkRecord(bytes);
    // The same bytes as the body of a transaction record, so the walk is reached directly.
    checkRecord(TxRecord::wrapBody(bytes));
    return 0;
}
