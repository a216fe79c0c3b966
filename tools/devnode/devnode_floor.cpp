/*
 * Builds floors and lays them out as big-endian blocks. A new floor gets its hash when it is made;
 * encoding later puts a fixed head before the joined records, and the size calculation must stay
 * in step with that layout.
 */
#include "devnode/devnode_floor.h"

#include "devnode/devnode_crypto.h"

#include <QRandomGenerator>

#include <QtEndian>

namespace {
// 32 + 32 bytes of hashes, 4 of number, 4 of data length and 8 of time.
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
    // Cutting and padding to exactly 32 bytes keeps the later offsets in place; an empty previous
    // hash becomes 32 zeros.
    out.replace(0, 32, prevHash.left(32).leftJustified(32, '\0'));
    out.replace(32, 32, hash.left(32).leftJustified(32, '\0'));
    uchar* p = reinterpret_cast<uchar*>(out.data());
    qToBigEndian<qint32>(number, p + 64);
    qToBigEndian<qint32>(qint32(body.size()), p + 68);
    qToBigEndian<qint64>(timeSeconds, p + 72);
    out += body;
    return out;
}

DevnodeFloor DevnodeFloor::make(qint32 number, const QByteArray& prevHash, qint64 timeSeconds,
                                const QList<QByteArray>& records)
{
    DevnodeFloor f;
    f.number = number;
    f.prevHash = prevHash;
    f.timeSeconds = timeSeconds;
    f.records = records;
    // Nobody recomputes a floor's hash; the random salt makes a replaced floor differ even when
    // it holds the same records at the same second.
    QByteArray material = prevHash;
    char be[8];
    qToBigEndian<qint32>(number, be);
    material.append(be, 4);
    qToBigEndian<qint64>(timeSeconds, be);
    material.append(be, 8);
    quint32 salt[4];
    QRandomGenerator::system()->fillRange(salt);
    material.append(reinterpret_cast<const char*>(salt), sizeof salt);
    // Hashing the joined records first adds a fixed 32 bytes to the material, whatever the floor
    // holds.
    material += DevnodeCrypto::sha256(f.data());
    f.hash = DevnodeCrypto::sha256(material);
    return f;
}
