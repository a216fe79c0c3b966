#pragma once
// QML singleton `Language` of module Ostrel: the instance start-up made (C++ ownership).

#include "core/state/language.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

struct LanguageSingleton
{
    Q_GADGET
    QML_FOREIGN(Language)
    QML_NAMED_ELEMENT(Language)
    QML_SINGLETON

public:
    static Language* create(QQmlEngine*, QJSEngine*);
};
