#include "devnode/devnode_floor.h"

#include <QtEndian>

namespace {
constexpr int blockHeadSize = 80;
}

QByteArray DevnodeFloor::data() const
{
    qsizetype size = 0;
    for (const QByteArray& r : records)
        size += r.size();
    QByteArray out;
    out.reserve(size);
    for (const QByteArray& r : records)
        out += r;
    return out;
}

qint64 DevnodeFloor::blockSize() const
{
    qint64 size = blockHeadSize;
    for (const QByteArray& r : records)
        size += r.size();
    return size;
}

QByteArray DevnodeFloor::encodeBlock() const
{
    const QByteArray body = data();
    QByteArray out(blockHeadSize, '\0');
    out.replace(0, 32, prevHash.left(32).leftJustified(32, '\0'));
    out.replace(32, 32, hash.left(32).leftJustified(32, '\0'));
    uchar* p = reinterpret_cast<uchar*>(out.data());
    qToBigEndian<qint32>(number, p + 64);
    qToBigEndian<qint32>(qint32(body.size()), p + 68);
    qToBigEndian<qint64>(timeSeconds, p + 72);
    out += body;
    return out;
}
