#pragma once
// The two checksums of the wire format: CRC-16/MODBUS over payloads (also the check of the
// Base58Check texts) and CRC-8/SMBUS over packet headers.

#include <QByteArray>
#include <QtGlobal>

class Crc
{
public:
    // CRC-16/MODBUS (register 0xFFFF, reflected polynomial 0xA001, no final XOR) of the bytes
    // from index start up to, not including, index end. The range is clamped to the array, so a
    // bad range never reads outside it; an empty range gives 0xFFFF.
    static quint16 crc16(const QByteArray& bytes, qsizetype start, qsizetype end);
    // CRC-16/MODBUS of the whole array.
    static quint16 crc16(const QByteArray& bytes);

    // CRC-8/SMBUS (polynomial 0x07, initial 0, MSB first, no final XOR) of bytes [start, end),
    // clamped like crc16. Running it over data followed by its own CRC gives 0.
    static quint8 crc8(const QByteArray& bytes, qsizetype start, qsizetype end);
    // CRC-8/SMBUS of the whole array.
    static quint8 crc8(const QByteArray& bytes);
};
