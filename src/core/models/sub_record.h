#pragma once
// The 5-byte head that starts every nested record (type byte, signed 32-bit big-endian body
// length). Records and packets share it, so it lives below both.

#include <QByteArray>
#include <utility>

class SubRecord
{
public:
    static constexpr int headSize = 5;

    // (type byte, signed body length) of the head at position, or (0, 0) when fewer than 5 bytes
    // remain from position (or position is outside bytes). Never reads past the end.
    static std::pair<int, qint32> head(const QByteArray& bytes, qsizetype position);
};
