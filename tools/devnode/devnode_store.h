#pragma once
// The development node's own SQLite file: floors, verified keys, gift times and the uploads that
// wait for the next floor, so a restarted node continues the same chain.

#include "devnode/devnode_floor.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>

namespace SQLite {
class Database;
}

class DevnodeStore
{
public:
    // Opens or creates the file; throws SQLite::Exception when it cannot.
    explicit DevnodeStore(const QString& path);
    ~DevnodeStore();

    QList<DevnodeFloor> loadFloors();
    QHash<QByteArray, QByteArray> loadKeys();
    QHash<QByteArray, qint64> loadGifts();
    QList<QByteArray> loadPending();

    // The floor and the pending list that remains after it, in one transaction.
    void saveFloor(const DevnodeFloor& floor, const QList<QByteArray>& pending);
    // Floors appended in one transaction (a built chain); the pending list is left as it is.
    void saveFloors(const QList<DevnodeFloor>& floors);
    // A fork: every floor from the given number up is replaced by the new ones, and the pending
    // list by the given one, in one transaction.
    void replaceFloorsFrom(qint32 number, const QList<DevnodeFloor>& floors, const QList<QByteArray>& pending);
    // Adds one record at the end of the pending list.
    void appendPending(const QByteArray& record);
    void saveKey(const QByteArray& address, const QByteArray& key);
    void saveGift(const QByteArray& address, qint64 ms);
    void savePending(const QList<QByteArray>& pending);

private:
    void _writeFloor(const DevnodeFloor& floor);
    void _writePending(const QList<QByteArray>& pending);
    std::unique_ptr<SQLite::Database> _db;
};
