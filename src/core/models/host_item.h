#pragma once
// One server endpoint of the Host table with its count of unconfirmed picks.

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <utility>

struct HostItem
{
    std::optional<qint64> uid; // none for an item not yet stored
    QString HostAndPort;       // "host:port"
    qint64 FailureCount = 0;   // picks since last confirmed; NULL reads as 0
    // When the endpoint last worked (a server answered over it), ms since the epoch; 0 for one
    // that never has (a server merely named it). Required when read.
    qint64 stamp = 0;

    bool hasWorked() const { return stamp > 0; }

    // The insert form: "HostAndPort", "FailureCount", "stamp", then "uid" only when set.
    QList<std::pair<QString, QVariant>> toMap() const;

    // Reads a row (invalid QVariant = NULL). HostAndPort must be text and stamp non-NULL, else
    // std::runtime_error is thrown; a NULL uid is none.
    static HostItem fromMap(const QVariantMap& row);

    bool operator==(const HostItem&) const = default;
};
