/*
 * Lists one floor's columns for storing, with time in milliseconds.
 */
#include "core/models/hash_item.h"

QList<std::pair<QString, QVariant>> HashItem::toMap() const
{
    return {
        {QStringLiteral("floor"), floor},
        {QStringLiteral("hash"), hash},
        {QStringLiteral("time"), time},
    };
}
