#pragma once
// QML singleton `ContactsProvider` of module Ostrel: the contacts tab's list model that the
// published app context built and wired (C++ ownership).

#include "core/state/contacts_provider.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

struct ContactsProviderSingleton
{
    Q_GADGET
    QML_FOREIGN(ContactsProvider)
    QML_NAMED_ELEMENT(ContactsProvider)
    QML_SINGLETON

public:
    static ContactsProvider* create(QQmlEngine*, QJSEngine*);
};
