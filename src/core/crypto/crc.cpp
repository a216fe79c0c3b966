#include "core/crypto/crc.h"

#include <algorithm>

namespace {

// Clamps [start, end) to [0, size] so no caller-supplied range can leave the array.
std::pair<qsizetype, qsizetype> clampRange(qsizetype size, qsizetype start, qsizetype end)
{
    start = std::clamp<qsizetype>(start, 0, size);
    end = std::clamp<qsizetype>(end, start, size);
    return {start, end};
}

} // namespace

quint16 Crc::crc16(const QByteArray& bytes, qsizetype start, qsizetype end)
{
    const auto [from, to] = clampRange(bytes.size(), start, end);
    const auto* data = reinterpret_cast<const quint8*>(bytes.constData());
    quint16 crc = 0xFFFF;
    for (qsizetype i = from; i < to; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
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
