/*
 * Stateless helpers for QML: amounts, links and untrusted text go on to the program's shared
 * services, while the sync line, the progress and the stacking order are worked out here.
 */
#include "ui_format.h"

#include "core/constants/app_constants.h"
#include "core/services/link_text.h"
#include "core/services/untrusted_text.h"

#include <QDateTime>

QString UiFormat::floorTime(qint64 floorTimeMs)
{
    if (floorTimeMs < 1)
        return {};
    return QDateTime::fromMSecsSinceEpoch(floorTimeMs).toLocalTime().toString(QStringLiteral("MM-dd HH:mm:ss"));
}

QString UiFormat::amount(qint64 units) { return AppConstants::formatAmount(units); }

QString UiFormat::syncLine(qint64 currentFloor, qint64 floorTimeMs, qint64 payableBalance, qint64 balance,
                           const QString& connectingText)
{
    if (currentFloor == 0)
        return connectingText;
    // At floor 1200 with time 0, floorTime() is empty, so "F1200" is followed by three spaces and
    // the "$".
    return QStringLiteral("F") + QString::number(currentFloor) + QLatin1Char(' ') + floorTime(floorTimeMs)
        + QStringLiteral("  $") + AppConstants::formatAmount(payableBalance) + QStringLiteral("/$")
        + AppConstants::formatAmount(balance);
}

double UiFormat::syncProgress(qint64 currentFloor, qint64 announcedFloor)
{
    // Tested first, so an announced floor of 0 counts as caught up and never becomes a divisor.
    if (announcedFloor <= 0 || currentFloor >= announcedFloor)
        return 1.0;
    if (currentFloor <= 0)
        return 0.0;
    // Both are positive here and current is the smaller: 150 of 200 gives 0.75.
    return double(currentFloor) / double(announcedFloor);
}

QString UiFormat::isolated(const QString& text) { return UntrustedText::isolated(text); }

bool UiFormat::hasLinks(const QString& text) { return LinkText::hasLinks(text); }

QString UiFormat::linkMarkup(const QString& text, const QString& linkColour)
{
    return LinkText::markup(text, linkColour);
}

QString UiFormat::linkAddress(const QString& text, int index)
{
    // The links are found afresh on each call, so `index` is valid only for the same text that
    // linkMarkup() was given.
    const QList<LinkText::Link> links = LinkText::find(text);
    return index >= 0 && index < links.size() ? LinkText::trueAddress(links.at(index).address) : QString();
}

QString UiFormat::linkHost(const QString& text, int index)
{
    const QList<LinkText::Link> links = LinkText::find(text);
    return index >= 0 && index < links.size() ? LinkText::trueHost(links.at(index).address) : QString();
}

void UiFormat::placeBefore(QQuickItem* item, QQuickItem* next)
{
    // stackBefore() works only between siblings, so other pairs, null items and an item paired
    // with itself are ignored.
    if (item && next && item != next && item->parentItem() == next->parentItem())
        item->stackBefore(next);
}
