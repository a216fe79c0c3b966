/*
 * Moves a ledger row between the struct and its column map. fromMap lets RowValue decide what a
 * NULL means for each column, and toMap uses RowValue::of to turn none back into NULL, so optional
 * columns survive a round trip. A NULL floor, used or direction does not: it is read as 0 and
 * written back as 0.
 */
#include "core/models/record_model.h"

#include "core/models/row_value.h"

QList<std::pair<QString, QVariant>> RecordModel::toMap() const
{
    return {
        {QStringLiteral("txid"), txid},
        {QStringLiteral("floor"), floor},
        {QStringLiteral("used"), used},
        {QStringLiteral("usedby"), RowValue::of(usedby)},
        {QStringLiteral("recipient"), recipient},
        {QStringLiteral("sender"), sender},
        {QStringLiteral("stamp"), stamp},
        {QStringLiteral("value"), value},
        {QStringLiteral("direction"), direction},
        {QStringLiteral("encrypted"), RowValue::of(encrypted)},
        {QStringLiteral("text"), RowValue::of(text)},
        {QStringLiteral("test"), RowValue::of(test)},
    };
}

RecordModel RecordModel::fromMap(const QVariantMap& row)
{
    RecordModel m;
    m.txid = RowValue::requiredBytes(row, "Record", "txid");
    // The fallback covers only NULL or an absent column; a value that does not convert to an
    // integer still throws.
    m.floor = RowValue::intOr(row, "floor", 0);
    m.used = RowValue::intOr(row, "used", 0);
    m.usedby = RowValue::optionalBytes(row, "usedby");
    m.recipient = RowValue::requiredBytes(row, "Record", "recipient");
    m.sender = RowValue::requiredBytes(row, "Record", "sender");
    m.stamp = RowValue::requiredInt(row, "Record", "stamp");
    m.value = RowValue::requiredInt(row, "Record", "value");
    m.direction = RowValue::intOr(row, "direction", 0);
    m.encrypted = RowValue::optionalBytes(row, "encrypted");
    m.text = RowValue::optionalBytes(row, "text");
    m.test = RowValue::optionalText(row, "test");
    return m;
}
