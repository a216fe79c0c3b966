#pragma once
// QML singleton `ContactsProvider` of module Ostrel: the contacts tab's list model for the
// published state holders, made on first use and wired to their sync client (its data changes
// reload the list; the model's key requests go out through it). C++-owned, a child of the
// state holders, so it goes with them.

#include "core/state/contacts_provider.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;
class StateHolders;

struct ContactsProviderSingleton
{
    Q_GADGET
    QML_FOREIGN(ContactsProvider)
    QML_NAMED_ELEMENT(ContactsProvider)
    QML_SINGLETON

public:
    static ContactsProvider* create(QQmlEngine*, QJSEngine*);
    // The provider of `holders`, made and wired on the first call; null without holders.
    static ContactsProvider* forHolders(StateHolders* holders);
};
