// Checksums, packet headers and sub-record heads: the bytes servers check ours against.
#include "core/crypto/crc.h"
#include "core/network/packet_protocol.h"

#include <QtTest>

// Pins the bytes of the 16-byte packet header and its checksums by comparing Crc and
// PacketProtocol with fixed values. A slot ending in _data fills a table, and the slot named
// without that ending runs once per row. Bytes 8-11 of the header hold the big-endian payload
// length, bytes 12-13 the CRC-16 of the payload and byte 15 the CRC-8 of bytes 0-14. A test that
// edits a header must therefore rewrite byte 15, or the parser refuses it whatever the edit was.
// The last test reads sub-record heads: a type byte, then a signed big-endian length.
class TestPacketProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void crc16_data();
    void crc16();
    void crc8_data();
    void crc8();
    void crcRangeIsClamped();
    void makeHeader_data();
    void makeHeader();
    void parseHeaderReadsFields();
    void parseHeaderRejectsAnySingleByteChange();
    void parseHeaderIgnoresVersion();
    void parseHeaderRejectsWrongSize_data();
    void parseHeaderRejectsWrongSize();
    void parseHeaderKeepsNegativeLength();
    void getCmdAndLength_data();
    void getCmdAndLength();
};

void TestPacketProtocol::crc16_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    QTest::newRow("check value") << QByteArray("123456789") << 0x4B37;
    // With no input the CRC-16 stays at its start value, since no final XOR is applied.
    QTest::newRow("empty") << QByteArray() << 0xFFFF;
    QTest::newRow("abc") << QByteArray("abc") << 0x5749;
    // The same payload is used in makeHeader_data, where 0x1040 shows up as bytes 12-13 of the
    // header.
    QTest::newRow("36 zero bytes") << QByteArray(36, '\0') << 0x1040;
    // Every byte value twice, so each entry of a per-byte table is used from two states.
    QByteArray everyByte;
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b)
            everyByte.append(char(b));
    QTest::newRow("every byte value twice") << everyByte << 0xFD70;
}

void TestPacketProtocol::crc16()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    QCOMPARE(int(Crc::crc16(bytes)), expected);
    // The ranged form over the same bytes embedded in others.
    const QByteArray framed = QByteArray("xy") + bytes + QByteArray("z");
    // The end of a range is exclusive: for "abc" the range 2 to 5 covers just those three bytes
    // and leaves out "xy" and "z".
    QCOMPARE(int(Crc::crc16(framed, 2, 2 + bytes.size())), expected);
    // Every length and every start against the sum taken bit by bit: the eight-byte steps
    // and the tail must agree wherever a range begins and ends.
    const auto bitwise = [](const QByteArray& b, qsizetype from, qsizetype to) {
        quint16 crc = 0xFFFF;
        for (qsizetype i = from; i < to; ++i) {
            // The cast matters for bytes above 127: a signed char would be sign-extended and flip
            // the upper half of the CRC as well.
            crc ^= quint8(b[i]);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
        }
        return crc;
    };
    // Starts 0 to 8 cover each offset modulo eight, plus one full step. The inner loop begins at
    // an empty range and ends at the full size. The empty row skips the loops.
    for (qsizetype from = 0; from < qMin<qsizetype>(bytes.size(), 9); ++from)
        for (qsizetype to = from; to <= bytes.size(); ++to)
            QCOMPARE(Crc::crc16(bytes, from, to), bitwise(bytes, from, to));
}

void TestPacketProtocol::crc8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    QTest::newRow("check value") << QByteArray("123456789") << 0xF4;
    QTest::newRow("empty") << QByteArray() << 0x00;
    // These are the first 15 bytes of the header for command 195 in makeHeader_data, whose last
    // byte is this same 0x9D.
    QTest::newRow("header 195 bytes 0-14") << QByteArray::fromHex("ddbb01c30000000000000000ffff00") << 0x9D;
}

void TestPacketProtocol::crc8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    QCOMPARE(int(Crc::crc8(bytes)), expected);
    // No final XOR: the data followed by its own CRC checks to zero.
    QCOMPARE(int(Crc::crc8(bytes + char(expected))), 0);
}

void TestPacketProtocol::crcRangeIsClamped()
{
    const QByteArray bytes("123456789");
    // Bounds outside the data are pulled in, so -5 to 100 becomes 0 to 9.
    QCOMPARE(Crc::crc16(bytes, -5, 100), Crc::crc16(bytes));
    // A range that ends before it starts counts as empty and gives the start value, 0xFFFF for
    // CRC-16 and 0 for CRC-8.
    QCOMPARE(Crc::crc16(bytes, 7, 3), quint16(0xFFFF));
    QCOMPARE(Crc::crc8(bytes, 0, 1000), quint8(0xF4));
    QCOMPARE(Crc::crc8(bytes, 20, 30), quint8(0));
}

void TestPacketProtocol::makeHeader_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("195, empty") << 195 << QByteArray() << QByteArray::fromHex("ddbb01c30000000000000000ffff009d");
    QTest::newRow("197, 36 zeros") << 197 << QByteArray(36, '\0')
                                   << QByteArray::fromHex("ddbb01c50000000000000024104000c7");
}

void TestPacketProtocol::makeHeader()
{
    QFETCH(int, cmd);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);
    QCOMPARE(PacketProtocol::makeHeader(cmd, payload).toHex(), expected.toHex());
    // A packet is the header directly followed by the payload, with no padding or trailer.
    QCOMPARE(PacketProtocol::makePacket(cmd, payload), expected + payload);
}

void TestPacketProtocol::parseHeaderReadsFields()
{
    const auto header = PacketProtocol::parseHeader(QByteArray::fromHex("ddbb01c30000000000000000ffff009d"));
    QVERIFY(header);
    QCOMPARE(int(header->cmd), 195);
    QCOMPARE(header->length, 0);
    QCOMPARE(int(header->crc), 0xFFFF);

    // Only the low 8 bits of the command are written; the length and CRC come back as written.
    const QByteArray payload(300, 'p');
    // 256 + 5 is 0x105, which leaves 5 in the one command byte. The length 300 is 0x012C and needs
    // two bytes, so a wrong byte order would show.
    const auto other = PacketProtocol::parseHeader(PacketProtocol::makeHeader(256 + 5, payload));
    QVERIFY(other);
    QCOMPARE(int(other->cmd), 5);
    QCOMPARE(other->length, 300);
    QCOMPARE(other->crc, Crc::crc16(payload));
}

// Tries 16 positions with 255 changes each, 4080 headers in all. Byte 15 is left as it was, so a
// change in bytes 0-14 no longer matches it, and a change to byte 15 itself no longer matches the
// rest.
void TestPacketProtocol::parseHeaderRejectsAnySingleByteChange()
{
    const QByteArray valid = PacketProtocol::makeHeader(197, QByteArray(36, '\0'));
    QVERIFY(PacketProtocol::parseHeader(valid));
    for (int i = 0; i < PacketProtocol::headerSize; ++i) {
        // Starts at 1 because XOR with 0 would leave the valid header unchanged.
        for (int delta = 1; delta < 256; ++delta) {
            QByteArray changed = valid;
            changed[i] = char(quint8(changed[i]) ^ delta);
            if (PacketProtocol::parseHeader(changed))
                QFAIL(qPrintable(QStringLiteral("accepted byte %1 xor %2").arg(i).arg(delta)));
        }
    }
}

void TestPacketProtocol::parseHeaderIgnoresVersion()
{
    QByteArray header = PacketProtocol::makeHeader(160, QByteArray("abc"));
    header[2] = 7;
    // Without a new CRC-8 the header would be refused for its checksum, and the test would say
    // nothing about the version in byte 2.
    header[15] = char(Crc::crc8(header, 0, 15));
    const auto parsed = PacketProtocol::parseHeader(header);
    QVERIFY(parsed);
    QCOMPARE(int(parsed->cmd), 160);
    QCOMPARE(parsed->length, 3);
}

// The parser wants exactly 16 bytes. The last two rows begin with a valid header and still fail,
// so a caller has to cut the header out of its buffer first.
void TestPacketProtocol::parseHeaderRejectsWrongSize_data()
{
    const QByteArray valid = PacketProtocol::makeHeader(195, QByteArray());
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("15 bytes") << valid.left(15);
    QTest::newRow("17 bytes") << valid + char(0);
    QTest::newRow("header and payload") << PacketProtocol::makePacket(195, QByteArray("x"));
}

void TestPacketProtocol::parseHeaderRejectsWrongSize()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!PacketProtocol::parseHeader(bytes));
}

// The length FF FF FF FF comes back as -1 instead of making the header invalid. Range checks are
// left to the user of the header; PacketStreamReader treats such a length as a framing failure.
void TestPacketProtocol::parseHeaderKeepsNegativeLength()
{
    QByteArray header = QByteArray::fromHex("ddbb01c000000000ffffffff00000000");
    header[15] = char(Crc::crc8(header, 0, 15));
    const auto parsed = PacketProtocol::parseHeader(header);
    QVERIFY(parsed);
    QCOMPARE(parsed->length, -1);
}

void TestPacketProtocol::getCmdAndLength_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("length");
    // Fewer than five bytes from the position on give type 0 and length 0. The position is wrapped
    // in qsizetype because Qt Test requires the value's type to match the column's type exactly.
    QTest::newRow("4 bytes") << QByteArray::fromHex("04000000") << qsizetype(0) << 0 << 0;
    QTest::newRow("04 00 00 00 5A") << QByteArray::fromHex("040000005a") << qsizetype(0) << 4 << 90;
    QTest::newRow("01 FF FF FF FF") << QByteArray::fromHex("01ffffffff") << qsizetype(0) << 1 << -1;
    // Skips AA BB, reads type 3, then 00 00 02 28, which is 2 * 256 + 40 = 552. The trailing CC is
    // not touched.
    QTest::newRow("at an offset") << QByteArray::fromHex("aabb0300000228cc") << qsizetype(2) << 3 << 552;
    QTest::newRow("4 bytes left at offset") << QByteArray::fromHex("aabb03000002") << qsizetype(2) << 0 << 0;
    QTest::newRow("position at end") << QByteArray::fromHex("040000005a") << qsizetype(5) << 0 << 0;
    QTest::newRow("position past end") << QByteArray::fromHex("040000005a") << qsizetype(1000) << 0 << 0;
    QTest::newRow("negative position") << QByteArray::fromHex("040000005a") << qsizetype(-1) << 0 << 0;
    // C8 must come back as 200 and not as -56, so the type byte is read as unsigned while the
    // length stays signed.
    QTest::newRow("type byte above 127") << QByteArray::fromHex("c87fffffff") << qsizetype(0) << 200 << 0x7FFFFFFF;
}

void TestPacketProtocol::getCmdAndLength()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, position);
    QFETCH(int, type);
    QFETCH(int, length);
    const auto [gotType, gotLength] = PacketProtocol::getCmdAndLength(bytes, position);
    QCOMPARE(gotType, type);
    QCOMPARE(gotLength, length);
}

QTEST_GUILESS_MAIN(TestPacketProtocol)
#include "tst_packet_protocol.moc"
