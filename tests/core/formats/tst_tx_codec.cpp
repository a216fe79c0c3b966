// Transaction inputs, outputs and whole records: what we upload and what block processing reads.
#include "core/models/tx_in.h"
#include "core/models/tx_out.h"
#include "core/models/tx_record.h"

#include "support/fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Writes four big-endian bytes and keeps the sign, so -1 becomes FF FF FF FF. The tests use it to
// plant broken lengths.
QByteArray be32(qint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian<qint32>(value, out.data());
    return out;
}

// Builds a sub-record with a correct head: the length counts the body only, not the five bytes of
// type and length.
QByteArray sub(quint8 type, const QByteArray& body) { return char(type) + be32(qint32(body.size())) + body; }

// The two addresses differ, so swapping them would be noticed, and the stamp is too large for 32
// bits. outputId is left unset because decode() derives it.
TxOut sampleOutput(quint8 direction, const QByteArray& encrypted, std::optional<QByteArray> text)
{
    TxOut out;
    out.recipient = QByteArray(32, char(0xA1));
    out.sender = QByteArray(32, char(0x34));
    out.value = 10000000;
    out.stamp = 1767225600000;
    out.direction = direction;
    out.encrypted = encrypted;
    out.text = text;
    return out;
}

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

} // namespace

// Checks the record layout from both sides, by encoding and by decoding. A transaction is a type 1
// record whose body is a row of sub-records, type 3 for inputs and type 4 for outputs, each with a
// five-byte head. TxRecord::walk() splits the body, and input() and output() decode a single part
// on request. Most tests build bytes by hand and damage one field, to show which damage is fatal
// and which is tolerated.
class TestTxCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void vectorRecordWalksAndReencodes();
    void emptyOutputIs90Bytes();
    void receivedEmptyTextBlockIsPresent();
    void outputDecode_data();
    void outputDecode();
    void identifiers();
    void mixedRecordCountsInputsAndOutputsSeparately();
    void walkStopsAtBrokenSubRecord_data();
    void walkStopsAtBrokenSubRecord();
    void walkRejectsNonTransactions_data();
    void walkRejectsNonTransactions();
    void inputDecode_data();
    void inputDecode();
    void inputEncodeLayout();

private:
    // Filled once by initTestCase() and only read afterwards.
    QJsonObject _tx;
};

// Qt Test runs this slot before the others and skips them if it fails. A missing "transaction" key
// gives an empty object, which the check turns into one clear failure here.
void TestTxCodec::initTestCase()
{
    _tx = QJsonDocument::fromJson(fixtures::read("formats_vectors.json")).object()["transaction"].toObject();
    QVERIFY(!_tx.isEmpty());
}

void TestTxCodec::vectorRecordWalksAndReencodes()
{
    const QByteArray record = QByteArray::fromHex(_tx["record_hex"].toString().toLatin1());
    const QByteArray txId = QByteArray::fromHex(_tx["txid_hex"].toString().toLatin1());
    const QJsonArray outputIds = _tx["output_ids_hex"].toArray();

    const auto walked = TxRecord::walk(record);
    QVERIFY(walked);
    QCOMPARE(walked->txId.toHex(), txId.toHex());
    QCOMPARE(walked->inputRecords.size(), 1);
    QCOMPARE(walked->outputRecords.size(), 2);

    const auto in = walked->input(0);
    QVERIFY(in);
    // 36 bytes are a 32-byte transaction id followed by a four-byte output index, as
    // makeOutputId() builds them.
    QCOMPARE(in->prevOutputId.size(), 36);
    QCOMPARE(in->signature.size(), 512);
    QCOMPARE(TxIn::spendMarker(0, walked->txId).toHex(), _tx["spend_marker_input0_hex"].toString().toLatin1());

    // The decoded outputs are kept for the encoding step at the end, which needs them in their
    // original order.
    QList<TxOut> outputs;
    for (int i = 0; i < 2; ++i) {
        const auto out = walked->output(i);
        QVERIFY(out);
        QCOMPARE(out->outputId.toHex(), outputIds[i].toString().toLatin1());
        outputs.append(*out);
    }
    QCOMPARE(outputs[0].direction, quint8(0));
    QCOMPARE(outputs[0].value, qint64(10000000));
    QCOMPARE(outputs[0].encrypted, hex("010203"));
    QVERIFY(!outputs[0].text);
    QCOMPARE(outputs[1].direction, quint8(1));
    // The second output goes back to the address that sent the first one.
    QCOMPARE(outputs[1].recipient, outputs[0].sender);
    QVERIFY(outputs[1].encrypted.isEmpty());
    QCOMPARE(outputs[1].text, std::optional<QByteArray>("TX-0.01"));

    // Encoding the decoded parts gives the received bytes back exactly.
    QCOMPARE(TxRecord::encode({*in}, outputs).toHex(), record.toHex());
}

// No text and an empty text are encoded alike, without a text block. An empty text therefore comes
// back as no text after a round trip.
void TestTxCodec::emptyOutputIs90Bytes()
{
    for (const std::optional<QByteArray>& text :
         {std::optional<QByteArray>(), std::optional<QByteArray>(QByteArray())}) {
        const QByteArray record = sampleOutput(0, {}, text).encode(0);
        QCOMPARE(record.size(), 90);
        // 0x55 is 85, the 90 bytes less the five-byte head.
        QCOMPARE(record.mid(0, 5).toHex(), QByteArray("0400000055"));
        // The length of the encrypted part is written even when it is zero, and it ends the
        // record.
        QCOMPARE(record.mid(86, 4).toHex(), QByteArray("00000000"));
        TxOut back;
        QVERIFY(back.decode(record, 0, 0, QByteArray(32, 'T')));
        QVERIFY(!back.text);
        QVERIFY(back.encrypted.isEmpty());
    }
    // The direction written is the argument, not the field.
    const QByteArray change = sampleOutput(0, {}, {}).encode(1);
    // Byte 85 follows the head (5), two addresses (32 each), value and stamp (8 each): 5 + 64 + 16
    // = 85.
    QCOMPARE(int(change[85]), 1);
}

// The decoder tells a text block of length zero from no block at all, although encode() does not
// write such a block.
void TestTxCodec::receivedEmptyTextBlockIsPresent()
{
    const QByteArray record = sampleOutput(0, "abc", {}).encode(0);
    QByteArray withBlock = record + be32(0);
    // Four bytes were added, so the head is updated to match: 97 bytes in all, 97 - 5 = 92.
    withBlock.replace(1, 4, be32(qint32(withBlock.size() - 5)));
    TxOut out;
    QVERIFY(out.decode(withBlock, 0, 0, {}));
    QVERIFY(out.text);
    QVERIFY(out.text->isEmpty());
    QCOMPARE(out.encrypted, QByteArray("abc"));
}

void TestTxCodec::outputDecode_data()
{
    const QByteArray plain = sampleOutput(1, "secret", {}).encode(1); // 96 bytes
    const QByteArray withText = sampleOutput(0, "secret", QByteArray("note")).encode(0);
    // Bytes 86-89 hold the encrypted length and the content starts at 90. Only this field changes;
    // the head keeps its old length.
    auto withEncryptedLength = [&](qint32 length) {
        QByteArray r = plain;
        r.replace(86, 4, be32(length));
        return r;
    };
    // The encrypted part "secret" ends at 96, so the text length is at 96-99 and the text itself
    // starts at 100.
    auto withTextLength = [&](qint32 length) {
        QByteArray r = withText;
        r.replace(96, 4, be32(length));
        return r;
    };

    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("encrypted");
    QTest::addColumn<std::optional<QByteArray>>("text");
    // A typed empty value, because each cell must have exactly the column's type and std::nullopt
    // would not match.
    const std::optional<QByteArray> none;
    // Cuts a 90-byte record inside the encrypted length, at 86 to 89 bytes, so the field is
    // missing or incomplete.
    for (int size = 86; size <= 89; ++size)
        QTest::addRow("%d bytes", size) << sampleOutput(0, {}, {}).encode(0).left(size) << false << QByteArray()
                                        << none;
    QTest::newRow("empty") << QByteArray() << false << QByteArray() << none;
    QByteArray typed = plain;
    typed[0] = 3;
    QTest::newRow("type 3") << typed << false << QByteArray() << none;
    QTest::newRow("negative encrypted length") << withEncryptedLength(-1) << false << QByteArray() << none;
    // Six bytes follow offset 90, so 7 asks for one too many.
    QTest::newRow("encrypted one past the end") << withEncryptedLength(7) << false << QByteArray() << none;
    // 90 + 2147483647 does not fit in 32 bits, so a bounds check that adds them as int would
    // overflow.
    QTest::newRow("encrypted length 2^31-1") << withEncryptedLength(0x7FFFFFFF) << false << QByteArray() << none;
    // Leaves the "t" of "secret" over. One byte is too few for a text length, so there is no text.
    QTest::newRow("shorter encrypted, rest ignored") << withEncryptedLength(5) << true << QByteArray("secre") << none;
    QTest::newRow("text block") << withText << true << QByteArray("secret") << std::optional<QByteArray>("note");
    QTest::newRow("trailing bytes after text")
        << withText + "zz" << true << QByteArray("secret") << std::optional<QByteArray>("note");
    // A bad text length costs only the text, while a bad encrypted length fails the whole output.
    // Here 5 bytes are asked for and 4 are there.
    QTest::newRow("text length past the end") << withTextLength(5) << true << QByteArray("secret") << none;
    QTest::newRow("text length 2^31-1") << withTextLength(0x7FFFFFFF) << true << QByteArray("secret") << none;
    QTest::newRow("negative text length") << withTextLength(-4) << true << QByteArray("secret") << none;
    // A text length needs four bytes, so three are treated as trailing data.
    QTest::newRow("3 bytes after content") << plain + "abc" << true << QByteArray("secret") << none;
    QTest::newRow("shorter text") << withTextLength(2) << true << QByteArray("secret")
                                  << std::optional<QByteArray>("no");
}

void TestTxCodec::outputDecode()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, ok);
    QFETCH(QByteArray, encrypted);
    QFETCH(std::optional<QByteArray>, text);
    // Starts from an object that is already filled, so that a field decode() forgets to set or
    // clear shows up as "stale".
    TxOut out = sampleOutput(1, "stale", QByteArray("stale"));
    out.outputId = "stale";
    QCOMPARE(out.decode(record, 3, 7, QByteArray(32, 'T')), ok);
    if (!ok) {
        // Nothing of the earlier contents survives a failed decode.
        QVERIFY(out.recipient.isEmpty() && out.sender.isEmpty() && out.encrypted.isEmpty());
        QVERIFY(!out.text);
        QVERIFY(out.outputId.isEmpty());
        return;
    }
    QCOMPARE(out.recipient, QByteArray(32, char(0xA1)));
    QCOMPARE(out.sender, QByteArray(32, char(0x34)));
    QCOMPARE(out.value, qint64(10000000));
    QCOMPARE(out.stamp, qint64(1767225600000));
    QCOMPARE(out.encrypted, encrypted);
    QCOMPARE(out.text, text);
    // The first number passed to decode() becomes the index in the id: 32 times "T", then 00 00 00
    // 03.
    QCOMPARE(out.outputId, QByteArray(32, 'T') + be32(3));
}

// Both identifiers join the same 32-byte id and a big-endian index but in opposite order: id first
// for an output id, index first for a spend marker.
void TestTxCodec::identifiers()
{
    const QByteArray t = TxRecord::transactionId("any record");
    QCOMPARE(t.size(), 32);
    QCOMPARE(TxOut::makeOutputId(t, 1), t + hex("00000001"));
    QCOMPARE(TxIn::spendMarker(1, t), hex("00000001") + t);
    QCOMPARE(TxOut::makeOutputId(t, 0x01020304), t + hex("01020304"));
    // The highest index must be taken as an unsigned 32-bit value.
    QCOMPARE(TxIn::spendMarker(0xFFFFFFFF, t), hex("ffffffff") + t);
}

void TestTxCodec::mixedRecordCountsInputsAndOutputsSeparately()
{
    TxIn in;
    in.prevOutputId = QByteArray(36, 'p');
    in.signature = QByteArray(512, 's');
    const TxOut first = sampleOutput(0, "to contact", {});
    const TxOut second = sampleOutput(1, "to me", QByteArray("memo"));
    // The type 7 part is stepped over by its length. It adds to neither list and does not end the
    // walk.
    const QByteArray body = in.encode() + sub(7, "unknown kind") + first.encode(0) + second.encode(1);
    const QByteArray record = TxRecord::wrapBody(body);
    QCOMPARE(record.left(5), char(1) + be32(qint32(body.size())));

    const auto walked = TxRecord::walk(record);
    QVERIFY(walked);
    QCOMPARE(walked->inputRecords.size(), 1);
    QCOMPARE(walked->outputRecords.size(), 2);
    QCOMPARE(walked->input(0)->prevOutputId, in.prevOutputId);
    const auto out0 = walked->output(0);
    const auto out1 = walked->output(1);
    QVERIFY(out0 && out1);
    QCOMPARE(out0->encrypted, QByteArray("to contact"));
    QCOMPARE(out1->encrypted, QByteArray("to me"));
    QCOMPARE(out1->text, std::optional<QByteArray>("memo"));
    // The index counts outputs alone: this output is third in the body, after the input and the
    // unknown part, yet has index 0.
    QCOMPARE(out0->outputId, walked->txId + be32(0));
    QCOMPARE(out1->outputId, walked->txId + be32(1));
    QVERIFY(!walked->input(1));
    QVERIFY(!walked->output(2));
    // An index outside the list, negative ones included, gives an empty result, so callers must
    // test it before use.
    QVERIFY(!walked->output(-1));
}

// A broken sub-record ends the walk but does not fail it: the parts before it are kept and those
// after it are not looked for.
void TestTxCodec::walkStopsAtBrokenSubRecord_data()
{
    TxIn in;
    in.prevOutputId = QByteArray(36, 'p');
    const QByteArray out = sampleOutput(0, {}, {}).encode(0);
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("inputs");
    QTest::addColumn<int>("outputs");
    // The output after the broken head is intact, yet it is not counted, because a negative length
    // gives no place to continue from.
    QTest::newRow("negative length") << in.encode() + QByteArray("\x04\xff\xff\xff\xff", 5) + out << 1 << 0;
    // The head promises 86 bytes and only 85 follow, so this part is not counted.
    QTest::newRow("runs past the end") << out + char(4) + be32(86) + QByteArray(85, 'x') << 0 << 1;
    QTest::newRow("huge length") << out + char(3) + be32(0x7FFFFFFF) << 0 << 1;
    // One byte short of a five-byte head.
    QTest::newRow("4 stray bytes at the end") << out + hex("03000000") << 0 << 1;
    // An input that does not decode still takes its index.
    QTest::newRow("undecodable input counts") << sub(3, "short") + in.encode() << 2 << 0;
    QTest::newRow("empty body") << QByteArray() << 0 << 0;
}

void TestTxCodec::walkStopsAtBrokenSubRecord()
{
    QFETCH(QByteArray, body);
    QFETCH(int, inputs);
    QFETCH(int, outputs);
    const auto walked = TxRecord::walk(TxRecord::wrapBody(body));
    QVERIFY(walked);
    QCOMPARE(walked->inputRecords.size(), inputs);
    QCOMPARE(walked->outputRecords.size(), outputs);
    // Slot 0 stays taken although it cannot be decoded. Closing the gap would shift the later
    // inputs, and a spend marker is built from the input's index.
    if (QByteArray(QTest::currentDataTag()) == "undecodable input counts") {
        QVERIFY(!walked->input(0));
        QCOMPARE(walked->input(1)->prevOutputId, QByteArray(36, 'p'));
    }
}

void TestTxCodec::walkRejectsNonTransactions_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("4 bytes") << hex("01000000");
    // A well-formed output record, refused for its type alone: the outer record must have type 1.
    QTest::newRow("type 4") << sampleOutput(0, {}, {}).encode(0);
}

void TestTxCodec::walkRejectsNonTransactions()
{
    QFETCH(QByteArray, record);
    QVERIFY(!TxRecord::walk(record));
}

void TestTxCodec::inputDecode_data()
{
    const QByteArray id =
        QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f00000001");
    // The body is the 36-byte id, a four-byte signature length and the signature, hence 40 plus
    // the signature size. sigLength is separate from the real size so that the two can disagree.
    auto record = [&](qint32 sigLength, const QByteArray& sig) {
        return char(3) + be32(40 + qint32(sig.size())) + id + be32(sigLength) + sig;
    };
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("signature");
    // Loses the last byte of the signature length; 5 + 36 + 4 = 45 is the shortest input that
    // decodes.
    QTest::newRow("44 bytes") << record(0, {}).left(44) << false << QByteArray();
    QTest::newRow("45 bytes, no signature") << record(0, {}) << true << QByteArray();
    QTest::newRow("signature") << record(3, "sig") << true << QByteArray("sig");
    QTest::newRow("trailing bytes ignored") << record(3, "sigXYZ") << true << QByteArray("sig");
    // Only the signature length limits what is read. A head that claims 9999 bytes does no harm to
    // decoding, so decode() does not check that length for its caller.
    QTest::newRow("body length not compared")
        << QByteArray(record(3, "sig")).replace(1, 4, be32(9999)) << true << QByteArray("sig");
    QTest::newRow("signature one past the end") << record(4, "sig") << false << QByteArray();
    QTest::newRow("negative signature length") << record(-1, "sig") << false << QByteArray();
    QTest::newRow("signature length 2^31-1") << record(0x7FFFFFFF, "sig") << false << QByteArray();
    QByteArray wrongType = record(0, {});
    wrongType[0] = 4;
    QTest::newRow("type 4") << wrongType << false << QByteArray();
}

void TestTxCodec::inputDecode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QByteArray, signature);
    TxIn in;
    in.prevOutputId = "stale";
    in.signature = "stale";
    QCOMPARE(in.decode(bytes), ok);
    if (ok) {
        QCOMPARE(in.prevOutputId, bytes.mid(5, 36));
        QCOMPARE(in.signature, signature);
    } else {
        // A failed decode must leave both fields empty, so that an old id or signature cannot be
        // mistaken for a new one.
        QVERIFY(in.prevOutputId.isEmpty());
        QVERIFY(in.signature.isEmpty());
    }
}

void TestTxCodec::inputEncodeLayout()
{
    TxIn in;
    in.prevOutputId = QByteArray(36, 'i');
    in.signature = QByteArray(512, 's');
    const QByteArray record = in.encode();
    // 5 + 36 + 4 + 512 = 557. The head says 0x228 = 552, which is the total less the head, and the
    // signature length 0x200 = 512 sits at offset 5 + 36 = 41.
    QCOMPARE(record.size(), 557);
    QCOMPARE(record.left(5).toHex(), QByteArray("0300000228"));
    QCOMPARE(record.mid(41, 4).toHex(), QByteArray("00000200"));
    TxIn back;
    QVERIFY(back.decode(record));
    QCOMPARE(back.prevOutputId, in.prevOutputId);
    QCOMPARE(back.signature, in.signature);
}

QTEST_GUILESS_MAIN(TestTxCodec)
#include "tst_tx_codec.moc"
