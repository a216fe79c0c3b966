#include "core/constants/app_constants.h"

QString AppConstants::formatAmount(qint64 units)
{
    const double dollars = static_cast<double>(units) / static_cast<double>(unitsPerDollar);
    if (dollars == 0.0)
        return QStringLiteral("0.00");
    // QString::number never groups digits and always uses '.', whatever the user's locale.
    return QString::number(dollars, 'f', dollars >= 0.01 ? 2 : 4);
}
