#pragma once
// QML singleton `AccountSteps` of module Ostrel: the instance start-up made (C++ ownership).

#include "core/state/account_steps.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

struct AccountStepsSingleton
{
    Q_GADGET
    QML_FOREIGN(AccountSteps)
    QML_NAMED_ELEMENT(AccountSteps)
    QML_SINGLETON

public:
    static AccountSteps* create(QQmlEngine*, QJSEngine*);
};
