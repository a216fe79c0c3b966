#pragma once
// QML singleton `SecurityService` of module Ostrel: the account service start-up made.

#include "core/crypto/security_service.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

struct SecurityServiceSingleton
{
    Q_GADGET
    QML_FOREIGN(SecurityService)
    QML_NAMED_ELEMENT(SecurityService)
    QML_SINGLETON

public:
    static SecurityService* create(QQmlEngine*, QJSEngine*);
};
