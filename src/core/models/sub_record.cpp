/*
 * Reads a nested record's type and length. The position is range-checked first, so the subtraction
 * cannot go negative or overflow.
 */
#include "core/models/sub_record.h"

#include <QtEndian>

std::pair<int, qint32> SubRecord::head(const QByteArray& bytes, qsizetype position)
{
    if (position < 0 || position > bytes.size() || bytes.size() - position < headSize)
        return {0, 0};
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + position;
    return {p[0], qFromBigEndian<qint32>(p + 1)};
}
