/*
 * Reads the spending fields of a row through RowValue; other columns in the row are ignored.
 */
#include "core/models/payment.h"

#include "core/models/row_value.h"

Payment Payment::fromMap(const QVariantMap& row)
{
    Payment p;
    p.value = RowValue::requiredInt(row, "Record", "value");
    p.used = RowValue::intOr(row, "used", 0);
    p.txid = RowValue::requiredBytes(row, "Record", "txid");
    return p;
}
