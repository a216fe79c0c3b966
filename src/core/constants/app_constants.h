#pragma once
// Amount formatting shared by every screen that shows money.

#include <QString>
#include <QtGlobal>

class AppConstants
{
public:
    // 1,000,000,000 units are one dollar.
    static constexpr qint64 unitsPerDollar = 1'000'000'000;

    // Dollars as text without currency sign or thousands separators: "0.00" for zero, two decimals
    // from 0.01 up, four decimals for anything smaller (negative amounts included), rounded to the
    // nearest value at the last place kept.
    static QString formatAmount(qint64 units);
};
