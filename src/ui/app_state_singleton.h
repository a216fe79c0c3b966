#pragma once
// QML singleton `AppState` of module Ostrel: the instance start-up made (C++ ownership).

#include "core/state/app_state.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

struct AppStateSingleton
{
    Q_GADGET
    QML_FOREIGN(AppState)
    QML_NAMED_ELEMENT(AppState)
    QML_SINGLETON

public:
    static AppState* create(QQmlEngine*, QJSEngine*);
};
