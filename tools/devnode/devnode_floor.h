#pragma once
// One floor of the development node's chain, as it is stored and as it is sent in a 196 bundle.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

struct DevnodeFloor
{
    qint32 number = 0;
    QByteArray prevHash;       // 32 bytes; zeros for floor 1
    QByteArray hash;           // 32 bytes, unique per floor (a random salt goes into it)
    qint64 timeSeconds = 0;    // seconds since the Unix epoch
    QList<QByteArray> records; // whole transaction records, in the order they were accepted

    // The floor data: the records one after another.
    QByteArray data() const;
    // The block as a bundle carries it: prev hash, hash, number (i32), data length (i32),
    // time (i64), data — all big-endian.
    QByteArray encodeBlock() const;
    // Size of encodeBlock() without building it.
    qint64 blockSize() const;

    // A new floor over the records, with its hash made from the previous hash, the number, the
    // time, a random salt and the records.
    static DevnodeFloor make(qint32 number, const QByteArray& prevHash, qint64 timeSeconds,
                             const QList<QByteArray>& records);
};
