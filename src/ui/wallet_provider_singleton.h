#pragma once
// QML singleton `WalletProvider` of module Ostrel: the wallet tab's list model that the
// published app context built and wired (C++ ownership).

#include "core/state/wallet_provider.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

struct WalletProviderSingleton
{
    Q_GADGET
    QML_FOREIGN(WalletProvider)
    QML_NAMED_ELEMENT(WalletProvider)
    QML_SINGLETON

public:
    static WalletProvider* create(QQmlEngine*, QJSEngine*);
};
