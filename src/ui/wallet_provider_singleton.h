#pragma once
// QML singleton `WalletProvider` of module Ostrel: the wallet tab's list model for the published
// state holders, made on first use and wired to their sync client (its floor and data changes
// reload the list; the current floor is read from it). C++-owned, a child of the state holders,
// so it goes with them.

#include "core/state/wallet_provider.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;
class StateHolders;

struct WalletProviderSingleton
{
    Q_GADGET
    QML_FOREIGN(WalletProvider)
    QML_NAMED_ELEMENT(WalletProvider)
    QML_SINGLETON

public:
    static WalletProvider* create(QQmlEngine*, QJSEngine*);
    // The provider of `holders`, made and wired on the first call; null without holders.
    static WalletProvider* forHolders(StateHolders* holders);
};
