#pragma once
// One floor of the followed chain: its number, hash and time.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <utility>

struct HashItem
{
    qint64 floor = 0;
    QByteArray hash; // the floor's 32-byte hash as received
    qint64 time = 0; // ms since the epoch

    // The insert form: "floor", "hash", "time".
    QList<std::pair<QString, QVariant>> toMap() const;

    bool operator==(const HashItem&) const = default;
};
