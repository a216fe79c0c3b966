#pragma once
// Cuts one connection's incoming byte stream into packets.
//
// Use one reader per connection (or clear() it when a connection ends):
//     reader.feed(socket.readAll());
//     while (auto packet = reader.takePacket())
//         dispatch(packet->cmd, packet->payload);   // one at a time, in arrival order
//     if (reader.hasFramingFailure())
//         closeAndReconnect();
// Bytes that do not begin a valid header are skipped one at a time; a packet whose payload CRC
// does not match is consumed and dropped. A header whose length is negative or above the cap is a
// framing failure: the reader stops and gives no more packets until clear().

#include "core/network/packet_protocol.h"

#include <QByteArray>
#include <optional>

class PacketStreamReader
{
public:
    struct Packet
    {
        quint8 cmd = 0;
        QByteArray payload;
    };

    explicit PacketStreamReader(qint32 maxPayloadLength = PacketProtocol::maxPayloadLength);

    // Appends a chunk as the socket delivered it. Nothing is parsed until takePacket().
    void feed(const QByteArray& chunk);
    // The next whole packet with a matching payload CRC, or none when more bytes are needed
    // (or after a framing failure). Call again after each dispatched packet.
    std::optional<Packet> takePacket();

    // True once a header announced a negative or over-cap length; sticky until clear().
    bool hasFramingFailure() const { return _framingFailure; }
    // The length the failing header announced (for the log), 0 when there was no failure.
    qint32 failedLength() const { return _failedLength; }
    // Packets dropped for a wrong payload CRC and bytes skipped while searching for a header.
    qint64 droppedPackets() const { return _droppedPackets; }
    qint64 skippedBytes() const { return _skippedBytes; }
    // Bytes held and not yet consumed.
    qsizetype bufferedBytes() const { return _buffer.size() - _start; }

    // Forgets everything: the state of a fresh connection.
    void clear();

private:
    void _compact();

    QByteArray _buffer;
    qsizetype _start = 0; // consumed prefix of _buffer, dropped lazily to keep skipping linear
    qint32 _maxPayloadLength;
    bool _framingFailure = false;
    qint32 _failedLength = 0;
    qint64 _droppedPackets = 0;
    qint64 _skippedBytes = 0;
};
