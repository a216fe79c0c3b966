// Cutting a received byte stream into packets, whatever the socket's chunking.
#include "core/crypto/crc.h"
#include "core/network/packet_protocol.h"
#include "core/network/packet_stream_reader.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

using Packets = QList<QPair<int, QByteArray>>;

// A header for an arbitrary (possibly invalid) length, with a valid CRC-8.
QByteArray rawHeader(int cmd, qint32 length, quint16 crc = 0xFFFF)
{
    // An empty payload gives length 0 and CRC 0xFFFF, which is also why 0xFFFF is the default
    // here. Both fields are then overwritten in place.
    QByteArray header = PacketProtocol::makeHeader(cmd, QByteArray());
    qToBigEndian<qint32>(length, header.data() + 8);
    qToBigEndian<quint16>(crc, header.data() + 12);
    // Has to come last, since it covers the two fields just written. With a stale CRC-8 the reader
    // would skip the header as garbage and never look at its length.
    header[15] = char(Crc::crc8(header, 0, 15));
    return header;
}

// Feeds the chunks in turn and takes every packet after each one, as the receive loop does.
Packets run(PacketStreamReader& reader, const QList<QByteArray>& chunks)
{
    Packets out;
    for (const QByteArray& chunk : chunks) {
        reader.feed(chunk);
        // One chunk can complete several packets, so packets are taken until none is ready. The
        // reader belongs to the caller, so a packet cut off at the end of one run() can be
        // finished by the next.
        while (auto packet = reader.takePacket())
            out.append({packet->cmd, packet->payload});
    }
    return out;
}

// The last chunk may be shorter, because mid() stops at the end of the stream. The size must be
// above zero or the loop would not advance.
QList<QByteArray> splitEvery(const QByteArray& stream, qsizetype size)
{
    QList<QByteArray> chunks;
    for (qsizetype i = 0; i < stream.size(); i += size)
        chunks.append(stream.mid(i, size));
    return chunks;
}

// Chunks are 1 to maxChunk bytes long, so the loop moves on each time. The same seed gives the
// same cuts, which lets a failing row be repeated.
QList<QByteArray> splitRandomly(const QByteArray& stream, quint32 seed, qsizetype maxChunk)
{
    QRandomGenerator rng(seed);
    QList<QByteArray> chunks;
    for (qsizetype i = 0; i < stream.size();) {
        const qsizetype size = 1 + rng.bounded(int(maxChunk));
        chunks.append(stream.mid(i, size));
        i += size;
    }
    return chunks;
}

} // namespace

// Checks PacketStreamReader from the outside: bytes go in through feed(), packets come out of
// takePacket(), and the counters show what became of the rest. Bytes before a valid header are
// skipped, a packet with a wrong payload CRC is dropped whole, and an impossible length stops the
// reader until clear().
class TestPacketStreamReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chunkingDoesNotMatter_data();
    void chunkingDoesNotMatter();
    void garbageBeforePacketIsSkipped_data();
    void garbageBeforePacketIsSkipped();
    void fifteenBytesWait();
    void packetWaitsForLastPayloadByte();
    void wrongPayloadCrcDropsOnlyThatPacket();
    void framingFailure_data();
    void framingFailure();
    void payloadAtCapIsBuffered();
    void clearStartsAFreshConnection();
};

void TestPacketStreamReader::chunkingDoesNotMatter_data()
{
    // Packets of many sizes, including an empty payload, one with header-like bytes inside and
    // one large enough to need many socket reads.
    Packets expected;
    QRandomGenerator rng(42);
    for (int i = 0; i < 12; ++i) {
        // Sizes run from 0 through 7 and 28 up to 847, so headers land at uneven places in the
        // stream.
        QByteArray payload(i * i * 7, '\0');
        for (char& c : payload)
            c = char(rng.bounded(256));
        expected.append({160 + i, payload});
    }
    // This payload is a complete 52-byte packet. It must come out as plain payload of command 193
    // and not as a packet of its own.
    expected.append({193, PacketProtocol::makePacket(197, QByteArray(36, '\0'))});
    expected.append({196, QByteArray(200000, 'B')});
    expected.append({195, QByteArray()});
    QByteArray stream;
    for (const auto& [cmd, payload] : expected)
        stream += PacketProtocol::makePacket(cmd, payload);

    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<Packets>("expected");
    QTest::newRow("all at once") << QList<QByteArray>{stream} << expected;
    QTest::newRow("one byte at a time") << splitEvery(stream, 1) << expected;
    // 15 and 17 are one byte either side of the header size, so the cut drifts through headers and
    // payloads by one byte at a time.
    QTest::newRow("15-byte chunks") << splitEvery(stream, 15) << expected;
    QTest::newRow("17-byte chunks") << splitEvery(stream, 17) << expected;
    for (quint32 seed = 1; seed <= 8; ++seed)
        QTest::addRow("random splits, seed %u", seed) << splitRandomly(stream, seed, 3000) << expected;
    // Chunks of 1 to 20 bytes often split a header, which the larger chunks above seldom do.
    for (quint32 seed = 1; seed <= 4; ++seed)
        QTest::addRow("small random splits, seed %u", seed) << splitRandomly(stream, seed, 20) << expected;
}

void TestPacketStreamReader::chunkingDoesNotMatter()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(Packets, expected);
    PacketStreamReader reader;
    const Packets got = run(reader, chunks);
    // Compared first so that a lost or extra packet is reported as a count, not as a difference
    // between long lists.
    QCOMPARE(got.size(), expected.size());
    QCOMPARE(got, expected);
    QCOMPARE(reader.bufferedBytes(), 0);
    // Even header-like bytes in a payload must not make the reader throw bytes away in search of a
    // header.
    QCOMPARE(reader.skippedBytes(), 0);
    QVERIFY(!reader.hasFramingFailure());
}

void TestPacketStreamReader::garbageBeforePacketIsSkipped_data()
{
    QTest::addColumn<QByteArray>("garbage");
    QTest::newRow("three bytes") << QByteArray::fromHex("010203");
    // Together with the packet this reads DD BB DD DD BB and so on. The false start at offset 0
    // must cost only one byte of progress at a time, or the real header at offset 3 could be
    // missed.
    QTest::newRow("magic bytes without a header") << QByteArray::fromHex("ddbbdd");
    QTest::newRow("a broken header") << PacketProtocol::makeHeader(160, "abc").left(15) + char(0x55);
    // Each DD could be the first byte of a header, and the last one stands directly before the
    // real DD BB.
    QTest::newRow("many bytes") << QByteArray(5000, char(0xDD));
}

void TestPacketStreamReader::garbageBeforePacketIsSkipped()
{
    QFETCH(QByteArray, garbage);
    const QByteArray packet = PacketProtocol::makePacket(161, "payload");
    PacketStreamReader reader;
    const Packets got = run(reader, {garbage + packet});
    QCOMPARE(got, (Packets{{161, QByteArray("payload")}}));
    // Exactly the garbage is counted; no byte of the packet itself may be included.
    QCOMPARE(reader.skippedBytes(), garbage.size());
    QCOMPARE(reader.bufferedBytes(), 0);
}

void TestPacketStreamReader::fifteenBytesWait()
{
    // Fewer than 16 bytes are never examined, even when they cannot start a header.
    PacketStreamReader reader;
    reader.feed(QByteArray(15, 'x'));
    QVERIFY(!reader.takePacket());
    QCOMPARE(reader.bufferedBytes(), 15);
    QCOMPARE(reader.skippedBytes(), 0);

    PacketStreamReader other;
    const QByteArray packet = PacketProtocol::makePacket(162, QByteArray());
    QCOMPARE(run(other, {packet.left(15)}), Packets{});
    QCOMPARE(other.bufferedBytes(), 15);
    // With an empty payload the packet is just its 16-byte header, so this single byte completes
    // it.
    QCOMPARE(run(other, {packet.mid(15)}), (Packets{{162, QByteArray()}}));
}

void TestPacketStreamReader::packetWaitsForLastPayloadByte()
{
    const QByteArray packet = PacketProtocol::makePacket(163, QByteArray(1000, 'q'));
    PacketStreamReader reader;
    reader.feed(packet.left(packet.size() - 1));
    QVERIFY(!reader.takePacket());
    // 1015 of 1016 bytes are held: the header still counts as buffered while its payload is
    // incomplete.
    QCOMPARE(reader.bufferedBytes(), packet.size() - 1);
    reader.feed(packet.right(1));
    const auto got = reader.takePacket();
    QVERIFY(got);
    QCOMPARE(int(got->cmd), 163);
    QCOMPARE(got->payload, QByteArray(1000, 'q'));
}

void TestPacketStreamReader::wrongPayloadCrcDropsOnlyThatPacket()
{
    // The bad packet's payload holds a whole valid packet: the search must not go back into it.
    const QByteArray inner = PacketProtocol::makePacket(199, "inner");
    QByteArray bad = PacketProtocol::makePacket(193, inner);
    // Changes the payload only. The header keeps a valid CRC-8 and a correct length, so the reader
    // knows where the packet ends and can go on after it.
    bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 0x01);
    const QByteArray stream = PacketProtocol::makePacket(160, "first") + bad + PacketProtocol::makePacket(161, "after");

    for (qsizetype chunk : {qsizetype(1), qsizetype(7), stream.size()}) {
        PacketStreamReader reader;
        const Packets got = run(reader, splitEvery(stream, chunk));
        QCOMPARE(got, (Packets{{160, QByteArray("first")}, {161, QByteArray("after")}}));
        // The bad packet is 37 bytes, 16 of header and 21 of payload, and goes as one unit. A
        // search that resumed inside the payload would meet the inner header, whose CRC-8 is
        // intact.
        QCOMPARE(reader.droppedPackets(), 1);
        QCOMPARE(reader.bufferedBytes(), 0);
        QVERIFY(!reader.hasFramingFailure());
    }
}

void TestPacketStreamReader::framingFailure_data()
{
    QTest::addColumn<qint32>("length");
    QTest::newRow("-1") << qint32(-1);
    QTest::newRow("most negative") << std::numeric_limits<qint32>::min();
    QTest::newRow("one above the cap") << qint32(PacketProtocol::maxPayloadLength + 1);
    QTest::newRow("largest signed length") << std::numeric_limits<qint32>::max();
}

// The bad length sits under a valid CRC-8, so it is not skipped as garbage. Without a usable
// length there is no telling where the next packet starts, so the reader gives up on the stream.
void TestPacketStreamReader::framingFailure()
{
    QFETCH(qint32, length);
    PacketStreamReader reader;
    const QByteArray stream =
        PacketProtocol::makePacket(160, "before") + rawHeader(196, length) + PacketProtocol::makePacket(161, "after");
    // Packets before the bad header are still handed out; nothing after it is.
    QCOMPARE(run(reader, {stream}), (Packets{{160, QByteArray("before")}}));
    QVERIFY(reader.hasFramingFailure());
    QCOMPARE(reader.failedLength(), length);
    QCOMPARE(reader.bufferedBytes(), 0);
    // Once failed, the reader ignores new data rather than storing it, so its buffer does not
    // grow.
    reader.feed(PacketProtocol::makePacket(162, "more"));
    QVERIFY(!reader.takePacket());
    QCOMPARE(reader.bufferedBytes(), 0);
}

void TestPacketStreamReader::payloadAtCapIsBuffered()
{
    PacketStreamReader reader;
    // The header alone is enough for the check: a length equal to the cap is accepted and the
    // reader waits for the payload.
    reader.feed(rawHeader(196, PacketProtocol::maxPayloadLength));
    QVERIFY(!reader.takePacket());
    QVERIFY(!reader.hasFramingFailure());
    QCOMPARE(reader.bufferedBytes(), PacketProtocol::headerSize);

    // A smaller cap for a reader that wants one: exactly the cap passes, one more fails.
    PacketStreamReader small(10);
    QCOMPARE(run(small, {PacketProtocol::makePacket(1, QByteArray(10, 'a'))}), (Packets{{1, QByteArray(10, 'a')}}));
    run(small, {PacketProtocol::makePacket(2, QByteArray(11, 'a'))});
    QVERIFY(small.hasFramingFailure());
}

void TestPacketStreamReader::clearStartsAFreshConnection()
{
    PacketStreamReader reader;
    // Leaves two traces to clear: 4 skipped bytes of "junk" and a failed length of -5.
    run(reader, {QByteArray("junk") + rawHeader(196, -5)});
    QVERIFY(reader.hasFramingFailure());
    reader.clear();
    QVERIFY(!reader.hasFramingFailure());
    QCOMPARE(reader.failedLength(), 0);
    QCOMPARE(reader.skippedBytes(), 0);

    // A half-received packet of the old connection does not leak into the new one.
    PacketStreamReader other;
    // 20 bytes are the header and 4 of the 10 payload bytes. Without clear() the next 6 bytes fed
    // would be taken as the rest of the old payload.
    other.feed(PacketProtocol::makePacket(160, "old packet").left(20));
    other.clear();
    QCOMPARE(run(other, {PacketProtocol::makePacket(161, "new")}), (Packets{{161, QByteArray("new")}}));
}

QTEST_GUILESS_MAIN(TestPacketStreamReader)
#include "tst_packet_stream_reader.moc"
