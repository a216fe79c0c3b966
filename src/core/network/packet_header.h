#pragma once
// The checked fields of one 16-byte packet header (see PacketProtocol::parseHeader).

#include <QtGlobal>

struct PacketHeader
{
    quint8 cmd = 0;    // byte 3: the command
    qint32 length = 0; // bytes 8-11, signed big-endian: payload length (negative = framing failure)
    quint16 crc = 0;   // bytes 12-13, big-endian: CRC-16/MODBUS of the payload
};
