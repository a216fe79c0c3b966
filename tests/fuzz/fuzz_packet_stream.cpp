// Feeds arbitrary bytes to the stream reader in arbitrary chunks and checks that the chunking
// never changes what comes out and that every byte is accounted for.
#include "core/network/packet_stream_reader.h"

#include <QList>
#include <cstdint>
#include <cstdlib>

namespace {

struct Outcome
{
    QList<QByteArray> packets; // command byte followed by the payload
    bool failed = false;
};

void drain(PacketStreamReader& reader, Outcome& outcome)
{
    while (auto packet = reader.takePacket())
        outcome.packets.append(char(packet->cmd) + packet->payload);
    outcome.failed = reader.hasFramingFailure();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes steer the chunk sizes and the cap; the rest is the stream.
    const uint8_t chunkSeed = data[0];
    const qint32 cap = (data[1] & 1) ? PacketProtocol::maxPayloadLength : qint32(data[1]);
    const QByteArray stream(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    Outcome whole;
    PacketStreamReader a(cap);
    a.feed(stream);
    drain(a, whole);

    Outcome chunked;
    PacketStreamReader b(cap);
    uint32_t state = chunkSeed * 2654435761u + 1;
    for (qsizetype i = 0; i < stream.size();) {
        state = state * 1103515245u + 12345u;
        const qsizetype len = 1 + qsizetype((state >> 16) % 40);
        b.feed(stream.mid(i, len));
        i += len;
        drain(b, chunked);
    }
    if (whole.packets != chunked.packets || whole.failed != chunked.failed)
        std::abort();
    if (a.bufferedBytes() != b.bufferedBytes())
        std::abort();
    // Every byte is accounted for: skipped, held, or part of a packet (taken or dropped).
    if (!whole.failed) {
        qint64 taken = 0;
        for (const QByteArray& p : whole.packets)
            taken += PacketProtocol::headerSize + p.size() - 1;
        if (taken + a.skippedBytes() + a.bufferedBytes() > stream.size())
            std::abort();
        if (a.droppedPackets() == 0 && taken + a.skippedBytes() + a.bufferedBytes() != stream.size())
            std::abort();
    }
    return 0;
}
