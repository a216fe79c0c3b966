/*
 * Maps an outbox row to a DartItem and back, leaving the packet bytes untouched.
 */
#include "core/models/dart_item.h"

#include "core/models/row_value.h"

QList<std::pair<QString, QVariant>> DartItem::toMap() const
{
    QList<std::pair<QString, QVariant>> map{
        {QStringLiteral("stamp"), stamp},
        {QStringLiteral("content"), content},
    };
    // A new item has no uid yet, so the column is left out of its insert.
    if (uid)
        map.append({QStringLiteral("uid"), *uid});
    return map;
}

DartItem DartItem::fromMap(const QVariantMap& row)
{
    DartItem d;
    d.uid = RowValue::optionalInt(row, "uid");
    d.stamp = RowValue::requiredInt(row, "Dart", "stamp");
    d.content = RowValue::requiredBytes(row, "Dart", "content");
    return d;
}
