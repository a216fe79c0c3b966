#include "core/crypto/crc.h"

#include <algorithm>
#include <array>

namespace {

// Clamps [start, end) to [0, size] so no caller-supplied range can leave the array.
std::pair<qsizetype, qsizetype> clampRange(qsizetype size, qsizetype start, qsizetype end)
{
    start = std::clamp<qsizetype>(start, 0, size);
    end = std::clamp<qsizetype>(end, start, size);
    return {start, end};
}

// One step per byte instead of eight: every packet's payload is summed on receipt, and a
// catch-up receives megabytes of floors.
constexpr std::array<quint16, 256> crc16Table()
{
    std::array<quint16, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        quint16 crc = quint16(n);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
        table[n] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> kCrc16Table = crc16Table();

} // namespace

quint16 Crc::crc16(const QByteArray& bytes, qsizetype start, qsizetype end)
{
    const auto [from, to] = clampRange(bytes.size(), start, end);
    const auto* data = reinterpret_cast<const quint8*>(bytes.constData());
    quint16 crc = 0xFFFF;
    for (qsizetype i = from; i < to; ++i)
        crc = quint16((crc >> 8) ^ kCrc16Table[(crc ^ data[i]) & 0xFF]);
    return crc;
}

quint16 Crc::crc16(const QByteArray& bytes)
{
    return crc16(bytes, 0, bytes.size());
}

quint8 Crc::crc8(const QByteArray& bytes, qsizetype start, qsizetype end)
{
    const auto [from, to] = clampRange(bytes.size(), start, end);
    const auto* data = reinterpret_cast<const quint8*>(bytes.constData());
    quint8 crc = 0;
    for (qsizetype i = from; i < to; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? quint8((crc << 1) ^ 0x07) : quint8(crc << 1);
    }
    return crc;
}

quint8 Crc::crc8(const QByteArray& bytes)
{
    return crc8(bytes, 0, bytes.size());
}
