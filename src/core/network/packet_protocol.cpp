/*
 * Builds outgoing headers and packets, and vets incoming headers without their payload: the
 * payload CRC is only handed back, for the reader to compare once the payload has arrived.
 */
#include "core/network/packet_protocol.h"

#include "core/crypto/crc.h"
#include "core/models/dart_item.h"

#include <QtEndian>

// The outbox stores whole packets and its readers skip this header.
static_assert(DartItem::framingSize == PacketProtocol::headerSize);

QByteArray PacketProtocol::makeHeader(int cmd, const QByteArray& payload)
{
    // The zero fill supplies reserved bytes 4-7 and 14, which nothing below writes.
    QByteArray header(headerSize, '\0');
    auto* h = reinterpret_cast<uchar*>(header.data());
    h[0] = magic0;
    h[1] = magic1;
    h[2] = version;
    h[3] = static_cast<uchar>(cmd & 0xFF);
    qToBigEndian<qint32>(static_cast<qint32>(payload.size()), h + 8);
    qToBigEndian<quint16>(Crc::crc16(payload), h + 12);
    // Must come last: a later change to bytes 0-14 would make parseHeader refuse the header.
    h[15] = Crc::crc8(header, 0, 15);
    return header;
}

QByteArray PacketProtocol::makePacket(int cmd, const QByteArray& payload)
{
    QByteArray packet = makeHeader(cmd, payload);
    packet.append(payload);
    return packet;
}

std::optional<PacketHeader> PacketProtocol::parseHeader(const QByteArray& bytes)
{
    // Comes first because the fixed offsets below are read without bounds checks.
    if (bytes.size() != headerSize)
        return std::nullopt;
    const auto* h = reinterpret_cast<const uchar*>(bytes.constData());
    // Running the CRC-8 through its own stored byte leaves 0 for an intact header, so byte 15
    // needs no separate comparison.
    if (h[0] != magic0 || h[1] != magic1 || Crc::crc8(bytes) != 0)
        return std::nullopt;
    PacketHeader header;
    header.cmd = h[3];
    header.length = qFromBigEndian<qint32>(h + 8);
    header.crc = qFromBigEndian<quint16>(h + 12);
    return header;
}

std::pair<int, qint32> PacketProtocol::getCmdAndLength(const QByteArray& bytes, qsizetype position)
{
    return SubRecord::head(bytes, position);
}
