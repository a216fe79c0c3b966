#pragma once
// QML singleton `TovinClient` of module Ostrel: the one sync client (status, floor, balances).

#include "core/network/tovin_client.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

struct TovinClientSingleton
{
    Q_GADGET
    QML_FOREIGN(TovinClient)
    QML_NAMED_ELEMENT(TovinClient)
    QML_SINGLETON

public:
    static TovinClient* create(QQmlEngine*, QJSEngine*);
};
