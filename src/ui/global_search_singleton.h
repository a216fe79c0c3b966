#pragma once
// QML singleton `GlobalSearch` of module Ostrel: the search across all chats that the published
// app context built (C++ ownership).

#include "core/state/global_search.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

struct GlobalSearchSingleton
{
    Q_GADGET
    QML_FOREIGN(GlobalSearch)
    QML_NAMED_ELEMENT(GlobalSearch)
    QML_SINGLETON

public:
    static GlobalSearch* create(QQmlEngine*, QJSEngine*);
};
