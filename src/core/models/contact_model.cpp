/*
 * Converts a contact to and from a database row, with publickey and notify_text going through
 * RowValue so that NULL survives both ways. fromMap and toMap must agree on the column names, or a
 * stored value is not found again.
 */
#include "core/models/contact_model.h"

#include "core/models/row_value.h"

ContactModel ContactModel::copyWith(qint64 icon, qint64 importance, std::optional<QString> notifyText,
                                    QString tag) const
{
    // Starting from a full copy keeps each field that is not a parameter, such as the address.
    ContactModel c = *this;
    c.icon = icon;
    c.importance = importance;
    c.notifyText = std::move(notifyText);
    c.tag = std::move(tag);
    return c;
}

QList<std::pair<QString, QVariant>> ContactModel::toMap() const
{
    return {
        {QStringLiteral("address"), address},   {QStringLiteral("stamp"), stamp},
        {QStringLiteral("tag"), tag},           {QStringLiteral("publickey"), RowValue::of(publickey)},
        {QStringLiteral("lastseen"), lastseen}, {QStringLiteral("lasttime"), lasttime},
        {QStringLiteral("groupid"), groupid},   {QStringLiteral("importance"), importance},
        {QStringLiteral("icon"), icon},         {QStringLiteral("notify_text"), RowValue::of(notifyText)},
    };
}

ContactModel ContactModel::fromMap(const QVariantMap& row)
{
    ContactModel c;
    c.address = RowValue::requiredBytes(row, "Contact", "address");
    c.stamp = RowValue::requiredInt(row, "Contact", "stamp");
    c.tag = RowValue::optionalText(row, "tag").value_or(QString());
    c.publickey = RowValue::optionalBytes(row, "publickey");
    c.lastseen = RowValue::intOr(row, "lastseen", 0);
    c.lasttime = RowValue::intOr(row, "lasttime", 0);
    c.groupid = RowValue::intOr(row, "groupid", 0);
    // The fallback repeats the member's initial value; change both together, or a NULL column and
    // a new contact would differ.
    c.importance = RowValue::intOr(row, "importance", 2);
    c.icon = RowValue::intOr(row, "icon", 0);
    c.notifyText = RowValue::optionalText(row, "notify_text");
    return c;
}
