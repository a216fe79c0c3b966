#pragma once
// One row of the Contact table: a known user (including the user's own address) with the
// remark, key, times, group and notification settings kept for it.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <utility>

struct ContactModel
{
    QByteArray address;                  // required; 32-byte address, primary key
    qint64 stamp = 0;                    // required; creation time (ms), 0 for senders seen in floors
    QString tag;                         // remark shown as the name; empty when NULL
    std::optional<QByteArray> publickey; // X.509 DER, none until learned
    qint64 lastseen = 0;                 // NULL reads as 0
    qint64 lasttime = 0;                 // NULL reads as 0; orders the list
    qint64 groupid = 0;                  // NULL reads as 0
    qint64 importance = 2;               // 0..3; NULL reads as 2
    qint64 icon = 0;                     // NULL reads as 0
    std::optional<QString> notifyText;   // column notify_text

    // Same address, stamp, publickey, lastseen, lasttime and groupid with the four given values.
    ContactModel copyWith(qint64 icon, qint64 importance, std::optional<QString> notifyText, QString tag) const;

    // The insert form: "address", "stamp", "tag", "publickey", "lastseen", "lasttime",
    // "groupid", "importance", "icon", "notify_text" in that order; none is an invalid QVariant
    // (written as NULL).
    QList<std::pair<QString, QVariant>> toMap() const;

    // Reads a row (column name -> value, invalid QVariant = NULL). A missing or NULL address or
    // stamp throws std::runtime_error; the other columns take the defaults above when NULL.
    static ContactModel fromMap(const QVariantMap& row);

    bool operator==(const ContactModel&) const = default;
};
