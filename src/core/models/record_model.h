#pragma once
// One row of the ledger table Record: an output paid to the user, carrying both money and
// message content.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <utility>

struct RecordModel
{
    // Floor of an output that is known but not yet placed in a floor the client has reached.
    static constexpr qint64 unplacedFloor = 2147483647;

    QByteArray txid;                     // required; 36-byte output id, primary key
    qint64 floor = 0;                    // NULL reads as 0
    qint64 used = 0;                     // 0 unspent, 1..10 pending countdown, else spending floor
    std::optional<QByteArray> usedby;    // 36-byte spending input id, none while unknown
    QByteArray recipient;                // required; the user's own 32-byte address
    QByteArray sender;                   // required; the other party's 32-byte address
    qint64 stamp = 0;                    // required; ms since the epoch
    qint64 value = 0;                    // required; units
    qint64 direction = 0;                // bit 0: 0 received, 1 own change; NULL reads as 0
    std::optional<QByteArray> encrypted; // content encrypted for the user
    std::optional<QByteArray> text;      // plain note or encrypted attachment description
    std::optional<QString> test;         // append-only note history, never read back

    // The insert form: the twelve column names in column order, none written as NULL (invalid
    // QVariant). Values are QByteArray, qint64 or QString.
    QList<std::pair<QString, QVariant>> toMap() const;

    // Reads a row given as column name -> value (an invalid QVariant is NULL). floor, used and
    // direction read as 0 when NULL or absent; txid, recipient, sender, stamp and value must be
    // present and non-NULL, else std::runtime_error is thrown; the others become none.
    static RecordModel fromMap(const QVariantMap& row);

    bool operator==(const RecordModel&) const = default;
};
