#pragma once
// Builds and checks packet headers and reads the 5-byte heads of nested sub-records.
//
// Header layout (16 bytes, big-endian): DD BB | version 1 | command | 4 reserved zero bytes |
// payload length (signed 32-bit) | CRC-16 of the payload | reserved zero | CRC-8 of bytes 0-14.
// Sub-record head: type byte, body length (signed 32-bit big-endian), then the body.

#include "core/models/sub_record.h"
#include "core/network/packet_header.h"

#include <QByteArray>
#include <optional>
#include <utility>

class PacketProtocol
{
public:
    static constexpr int headerSize = 16;
    static constexpr int subRecordHeadSize = SubRecord::headSize;
    static constexpr quint8 magic0 = 0xDD;
    static constexpr quint8 magic1 = 0xBB;
    static constexpr quint8 version = 1;
    // Largest payload a receiver is ready to buffer. Our own biggest upload is a 5 MiB
    // transaction record; servers' packets have no stated bound, so a header announcing more
    // than this is treated as a framing failure rather than buffered without limit.
    static constexpr qint32 maxPayloadLength = 64 * 1024 * 1024;

    // The 16 header bytes for sending payload under cmd (only its low 8 bits are written).
    static QByteArray makeHeader(int cmd, const QByteArray& payload);
    // makeHeader(cmd, payload) followed by the payload: one piece ready to send or queue.
    static QByteArray makePacket(int cmd, const QByteArray& payload);

    // The header's fields, or none unless bytes is exactly 16 bytes, starts DD BB and its
    // CRC-8 over all 16 bytes is 0. Neither the version nor the payload CRC is checked here;
    // a negative or over-large length is returned as it stands (the reader decides).
    static std::optional<PacketHeader> parseHeader(const QByteArray& bytes);

    // (type byte, signed body length) of the sub-record head at position, or (0, 0) when fewer
    // than 5 bytes remain from position (or position is outside bytes). Never reads past the end.
    static std::pair<int, qint32> getCmdAndLength(const QByteArray& bytes, qsizetype position);
};
