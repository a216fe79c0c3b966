#include "dialog_rules.h"

#include "core/constants/app_constants.h"

#include <cmath>
#include <limits>

QString DialogRules::digitsOnly(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out.append(c);
    }
    return out;
}

QString DialogRules::pinText(qint64 initialValue)
{
    return initialValue == 0 ? QString() : QString::number(initialValue);
}

qint64 DialogRules::pinValue(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? value : 0;
}

int DialogRules::clampImportance(qint64 importance)
{
    return importance >= 0 && importance <= 3 ? static_cast<int>(importance) : 2;
}

int DialogRules::clampIcon(qint64 icon) { return icon >= 0 && icon <= 8 ? static_cast<int>(icon) : 0; }

QString DialogRules::payHint(qint64 maxAmount)
{
    const qint64 payable = maxAmount > feeReserve ? maxAmount - feeReserve : 0;
    return QStringLiteral("Max: $") + AppConstants::formatAmount(payable);
}

QVariantMap DialogRules::checkPayment(const QString& amountText, const QString& countText, qint64 maxAmount,
                                      const QString& insufficientText)
{
    const auto fail = [](const QString& text) { return QVariantMap{{QStringLiteral("error"), text}}; };

    // toDouble reads "inf" and "nan" too; both are refused below. Always '.' as the decimal point.
    bool isNumber = false;
    const double amount = amountText.trimmed().toDouble(&isNumber);
    if (!isNumber || !std::isfinite(amount) || !(amount > 0))
        return fail(QStringLiteral("Please enter a valid amount"));

    // std::round rounds halves away from zero. An amount beyond 64-bit units is more than any
    // balance: saturate instead of overflowing, so the balance rule refuses it.
    const double scaled = std::round(amount * static_cast<double>(AppConstants::unitsPerDollar));
    constexpr qint64 maxUnits = std::numeric_limits<qint64>::max();
    const qint64 units = scaled >= static_cast<double>(maxUnits) ? maxUnits : static_cast<qint64>(scaled);

    // Empty (or otherwise unreadable) means one slice. A count of more digits than 64 bits hold
    // is still a count, and one so large that every slice is below the minimum.
    const QString count = countText.trimmed();
    bool countOk = false;
    qint64 slices = count.toLongLong(&countOk, 10);
    if (!countOk) {
        const bool allDigits = !count.isEmpty() && digitsOnly(count) == count;
        slices = allDigits ? std::numeric_limits<qint64>::max() : 1;
    }
    if (slices <= 0)
        return fail(QStringLiteral("Divided count must be at least 1"));
    if (units / slices <= minimumSlice)
        return fail(QStringLiteral("Each payment fraction must be > $0.01"));
    // maxAmount < units + reserve, written so that it cannot overflow.
    if (maxAmount - feeReserve < units)
        return fail(insufficientText);
    return {{QStringLiteral("error"), QString()}, {QStringLiteral("units"), units}, {QStringLiteral("count"), slices}};
}
