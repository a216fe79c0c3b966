#pragma once
// QML singleton `SyncStatus` of module Ostrel: what the screens show of the sync engine
// (connection status, floors, balances).

#include "core/state/sync_status.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

struct SyncStatusSingleton
{
    Q_GADGET
    QML_FOREIGN(SyncStatus)
    QML_NAMED_ELEMENT(SyncStatus)
    QML_SINGLETON

public:
    static SyncStatus* create(QQmlEngine*, QJSEngine*);
};
