#pragma once
// The slice of a Record row that spending needs: which output, how much, and its state.

#include <QByteArray>
#include <QVariantMap>

struct Payment
{
    qint64 value = 0; // required
    qint64 used = 0;  // NULL reads as 0; set to 10 in memory when chosen for a transaction
    QByteArray txid;  // required

    // Reads a row with the columns "txid", "value", "used" (an invalid QVariant is NULL); a
    // missing or NULL txid or value throws std::runtime_error.
    static Payment fromMap(const QVariantMap& row);

    bool operator==(const Payment&) const = default;
};
