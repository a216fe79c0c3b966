/*
 * Converts a host between its struct and its database row. toMap builds the column list for an
 * insert, while fromMap pulls each column through RowValue and stops at the first one that throws.
 */
#include "core/models/host_item.h"

#include <stdexcept>

#include "core/models/row_value.h"

QList<std::pair<QString, QVariant>> HostItem::toMap() const
{
    QList<std::pair<QString, QVariant>> map{
        {QStringLiteral("HostAndPort"), HostAndPort},
        {QStringLiteral("FailureCount"), FailureCount},
        {QStringLiteral("stamp"), stamp},
    };
    if (uid)
        map.append({QStringLiteral("uid"), *uid});
    return map;
}

HostItem HostItem::fromMap(const QVariantMap& row)
{
    HostItem h;
    h.uid = RowValue::optionalInt(row, "uid");
    const QVariant& hostAndPort = RowValue::required(row, "Host", "HostAndPort");
    // Tested before toString(), which would turn a number into text without complaint.
    if (hostAndPort.typeId() != QMetaType::QString)
        throw std::runtime_error("Host row whose HostAndPort is not text");
    h.HostAndPort = hostAndPort.toString();
    h.FailureCount = RowValue::intOr(row, "FailureCount", 0);
    h.stamp = RowValue::requiredInt(row, "Host", "stamp");
    return h;
}
