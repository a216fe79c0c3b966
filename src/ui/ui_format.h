#pragma once
// QML singleton `UiFormat`: the texts screens build from numbers (amounts, the main screen's sync
// line), kept in C++ so they use the same amount formatting as the rest of the program.

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqml.h>

class UiFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // A floor time (ms since the epoch) in local time as "MM-dd HH:mm:ss"; empty below 1.
    Q_INVOKABLE static QString floorTime(qint64 floorTimeMs);
    // An amount in units as the wallet shows it, without the "$".
    Q_INVOKABLE static QString amount(qint64 units);

    // The header's sync line: `connectingText` while no floor is reached, otherwise
    // "F<floor> <time>  $<payable>/$<balance>". How far the client is behind, the header says in
    // words beside the status dot.
    Q_INVOKABLE static QString syncLine(qint64 currentFloor, qint64 floorTimeMs, qint64 payableBalance, qint64 balance,
                                        const QString& connectingText);

    // Other people's text for joining with the program's own: each line isolated
    // (UntrustedText::isolated), so controls inside cannot reorder what stands around it.
    Q_INVOKABLE static QString isolated(const QString& text);

    // A message's web links (LinkText): whether it has any, its markup with each link an anchor
    // whose target is the link's number, and what link number `index` truly opens and where ("" for
    // no such link).
    Q_INVOKABLE static bool hasLinks(const QString& text);
    Q_INVOKABLE static QString linkMarkup(const QString& text, const QString& linkColour);
    Q_INVOKABLE static QString linkAddress(const QString& text, int index);
    Q_INVOKABLE static QString linkHost(const QString& text, int index);

    // Catch-up progress 0..1 while behind the announced floor; 1 when caught up or nothing announced.
    Q_INVOKABLE static double syncProgress(qint64 currentFloor, qint64 announcedFloor);
    // Puts `item` just before its sibling `next` among their parent's children: the order a
    // screen reader reads them in (and that of painting, which only matters where they overlap).
    Q_INVOKABLE static void placeBefore(QQuickItem* item, QQuickItem* next);
};
