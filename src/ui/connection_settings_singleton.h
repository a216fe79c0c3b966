#pragma once
// QML singleton `ConnectionSettings` of module Ostrel: how the program reaches its servers
// (directly or through a SOCKS5 proxy), as the account tab's Connection setting edits it.

#include "core/state/connection_settings.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

struct ConnectionSettingsSingleton
{
    Q_GADGET
    QML_FOREIGN(ConnectionSettings)
    QML_NAMED_ELEMENT(ConnectionSettings)
    QML_SINGLETON

public:
    static ConnectionSettings* create(QQmlEngine*, QJSEngine*);
};
