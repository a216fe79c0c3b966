#pragma once
// Lengths as this program writes them inside its own stored values: seven bits a byte, low
// bits first, the high bit set on every byte but the last (a length under 128 takes one byte).

#include <QByteArray>
#include <QByteArrayView>

namespace varint {

inline void append(QByteArray& out, quint64 value)
{
    while (value >= 0x80) {
        out.append(char(0x80 | (value & 0x7f)));
        value >>= 7;
    }
    out.append(char(value));
}

// Reads one from the front of `bytes` (which then starts after it); false when `bytes` ends
// first or the value would take more than `maxBytes` bytes.
inline bool take(QByteArrayView& bytes, quint64& value, int maxBytes = 5)
{
    value = 0;
    for (int i = 0; i < maxBytes && !bytes.isEmpty(); ++i) {
        const auto b = quint8(bytes[0]);
        bytes = bytes.sliced(1);
        value |= quint64(b & 0x7f) << (7 * i);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

} // namespace varint
