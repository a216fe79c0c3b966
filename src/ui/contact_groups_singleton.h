#pragma once
// QML singleton `ContactGroups` of module Ostrel: the instance start-up made (C++ ownership).

#include "core/state/contact_groups.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

struct ContactGroupsSingleton
{
    Q_GADGET
    QML_FOREIGN(ContactGroups)
    QML_NAMED_ELEMENT(ContactGroups)
    QML_SINGLETON

public:
    static ContactGroups* create(QQmlEngine*, QJSEngine*);
};
