#pragma once
// The delivery states and reasons of a queued send, by name for QML (Delivery.NotDelivered,
// Delivery.SpentElsewhere); the numbers are the send queue's own, which the chat model carries.

#include "core/models/send_item.h"

#include <QObject>
#include <QtQml/qqml.h>

class Delivery : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("names only")

public:
    enum State {
        None = -1, // a stored row, not a queued send
        Waiting = int(SendItem::State::waiting),
        Sending = int(SendItem::State::sending),
        Accepted = int(SendItem::State::accepted),
        OnLedger = int(SendItem::State::onLedger),
        Confirmed = int(SendItem::State::confirmed),
        NotDelivered = int(SendItem::State::notDelivered),
    };
    Q_ENUM(State)
    enum Reason {
        NoReason = int(SendItem::Reason::none),
        Funds = int(SendItem::Reason::funds),
        Connection = int(SendItem::Reason::connection),
        CatchingUp = int(SendItem::Reason::catchingUp),
        Refused = int(SendItem::Reason::refused),
        TimedOut = int(SendItem::Reason::timedOut),
        Failed = int(SendItem::Reason::failed),
        Invalid = int(SendItem::Reason::invalid),
        SpentElsewhere = int(SendItem::Reason::spentElsewhere),
        Settling = int(SendItem::Reason::settling),
    };
    Q_ENUM(Reason)
};
