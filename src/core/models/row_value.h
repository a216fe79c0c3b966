#pragma once
// Reading typed values out of a row given as column name -> value, where an invalid QVariant
// stands for SQL NULL. Required values throw std::runtime_error naming the table and column.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

class RowValue
{
public:
    static const QVariant& required(const QVariantMap& row, const char* table, const char* column);
    static qint64 requiredInt(const QVariantMap& row, const char* table, const char* column);
    static QByteArray requiredBytes(const QVariantMap& row, const char* table, const char* column);
    static qint64 intOr(const QVariantMap& row, const char* column, qint64 fallback);
    static std::optional<qint64> optionalInt(const QVariantMap& row, const char* column);
    static std::optional<QByteArray> optionalBytes(const QVariantMap& row, const char* column);
    static std::optional<QString> optionalText(const QVariantMap& row, const char* column);

    // none -> invalid QVariant (NULL)
    static QVariant of(const std::optional<QByteArray>& value);
    static QVariant of(const std::optional<QString>& value);
    static QVariant of(const std::optional<qint64>& value);
};
