#pragma once
// QML singleton `DialogRules`: what the PIN, contact option and pay dialogs make of their fields,
// kept in C++ so the rules are exact in 64-bit integers (QML numbers are doubles).

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqml.h>

class DialogRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Units every payment keeps back for the fee (the limit of the payment itself).
    static constexpr qint64 feeReserve = 20'000'000;
    // Each slice of a payment must be more than this many units ($0.01).
    static constexpr qint64 minimumSlice = 10'000'000;

    // The text with every character but 0-9 dropped (typed and pasted text alike).
    Q_INVOKABLE static QString digitsOnly(const QString& text);

    // The PIN field's starting text: the value in decimal, empty for 0.
    Q_INVOKABLE static QString pinText(qint64 initialValue);
    // The number the PIN dialog yields for its field: trimmed decimal; empty or not fitting a
    // signed 64-bit integer gives 0.
    Q_INVOKABLE static qint64 pinValue(const QString& text);

    // A stored importance 0..3 as it is, anything else 2 (High).
    Q_INVOKABLE static int clampImportance(qint64 importance);
    // A stored notification icon 0..8 as it is, anything else 0 (message bubble).
    Q_INVOKABLE static int clampIcon(qint64 icon);

    // The pay dialog's amount hint: "Max: $" and the payable balance less the fee reserve (0 when
    // the balance does not cover it).
    Q_INVOKABLE static QString payHint(qint64 maxAmount);
    // The pay dialog's Pay button. Gives {"error": text} for the first rule the entries break, or
    // {"error": "", "units": n, "count": k} to pay. `insufficientText` is the balance failure in the
    // current language (the other three texts are the same in every language).
    Q_INVOKABLE static QVariantMap checkPayment(const QString& amountText, const QString& countText, qint64 maxAmount,
                                                const QString& insufficientText);
};
