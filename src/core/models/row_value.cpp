/*
 * Turns loosely typed row values into typed ones and back. The readers look a column up through
 * find, which gives nullptr for a missing value, and each then throws, takes a fallback or returns
 * none. Integers also pass through toInt, so a value that is present but not a number throws in
 * the optional readers too.
 */
#include "core/models/row_value.h"

#include <stdexcept>

namespace {
// The pointer leads into the caller's row, so it holds only while that map lives unchanged.
const QVariant* find(const QVariantMap& row, const char* column)
{
    const auto it = row.constFind(QLatin1String(column));
    if (it == row.constEnd() || !it->isValid())
        return nullptr;
    return &*it;
}

qint64 toInt(const QVariant& value, const char* column)
{
    bool ok = false;
    // Text that spells a number converts, so "12" gives 12, while "abc" clears ok and throws.
    const qint64 n = value.toLongLong(&ok);
    if (!ok)
        throw std::runtime_error(std::string("column ") + column + " does not hold an integer");
    return n;
}
} // namespace

// Returns a reference into the row, so a temporary map must not be passed if the result is kept.
const QVariant& RowValue::required(const QVariantMap& row, const char* table, const char* column)
{
    const QVariant* value = find(row, column);
    if (!value)
        throw std::runtime_error(std::string(table) + " row without " + column);
    return *value;
}

qint64 RowValue::requiredInt(const QVariantMap& row, const char* table, const char* column)
{
    return toInt(required(row, table, column), column);
}

QByteArray RowValue::requiredBytes(const QVariantMap& row, const char* table, const char* column)
{
    return required(row, table, column).toByteArray();
}

qint64 RowValue::intOr(const QVariantMap& row, const char* column, qint64 fallback)
{
    const QVariant* value = find(row, column);
    // The fallback stands in only for a missing or NULL value, not for one that fails to convert.
    return value ? toInt(*value, column) : fallback;
}

std::optional<qint64> RowValue::optionalInt(const QVariantMap& row, const char* column)
{
    const QVariant* value = find(row, column);
    if (!value)
        return std::nullopt;
    return toInt(*value, column);
}

std::optional<QByteArray> RowValue::optionalBytes(const QVariantMap& row, const char* column)
{
    const QVariant* value = find(row, column);
    if (!value)
        return std::nullopt;
    return value->toByteArray();
}

std::optional<QString> RowValue::optionalText(const QVariantMap& row, const char* column)
{
    const QVariant* value = find(row, column);
    if (!value)
        return std::nullopt;
    return value->toString();
}

// Presence decides, not content: an empty array that is present stays a valid QVariant.
QVariant RowValue::of(const std::optional<QByteArray>& value) { return value ? QVariant(*value) : QVariant(); }

QVariant RowValue::of(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }

QVariant RowValue::of(const std::optional<qint64>& value) { return value ? QVariant(*value) : QVariant(); }
