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

// Eight bytes a step: every packet's payload is summed on receipt, and a catch-up receives
// tens of megabytes of floors. Table k gives the register's change for a byte followed by k
// zero bytes, so eight bytes fold in with eight independent lookups (slice-by-8).
using Crc16Tables = std::array<std::array<quint16, 256>, 8>;

constexpr Crc16Tables crc16Tables()
{
    Crc16Tables t{};
    for (unsigned n = 0; n < 256; ++n) {
        quint16 crc = quint16(n);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
        t[0][n] = crc;
    }
    for (unsigned k = 1; k < 8; ++k)
        for (unsigned n = 0; n < 256; ++n)
            t[k][n] = quint16((t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF]);
    return t;
}

constexpr Crc16Tables kCrc16 = crc16Tables();

} // namespace

quint16 Crc::crc16(const QByteArray& bytes, qsizetype start, qsizetype end)
{
    const auto [from, to] = clampRange(bytes.size(), start, end);
    const auto* data = reinterpret_cast<const quint8*>(bytes.constData());
    quint16 crc = 0xFFFF;
    qsizetype i = from;
    for (; to - i >= 8; i += 8) {
        const quint8* d = data + i;
        crc = quint16(kCrc16[7][(crc ^ d[0]) & 0xFF] ^ kCrc16[6][((crc >> 8) ^ d[1]) & 0xFF] ^ kCrc16[5][d[2]]
                      ^ kCrc16[4][d[3]] ^ kCrc16[3][d[4]] ^ kCrc16[2][d[5]] ^ kCrc16[1][d[6]] ^ kCrc16[0][d[7]]);
    }
    for (; i < to; ++i)
        crc = quint16((crc >> 8) ^ kCrc16[0][(crc ^ data[i]) & 0xFF]);
    return crc;
}

quint16 Crc::crc16(const QByteArray& bytes) { return crc16(bytes, 0, bytes.size()); }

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

quint8 Crc::crc8(const QByteArray& bytes) { return crc8(bytes, 0, bytes.size()); }
