#pragma once
// QML singleton `StorageGuard` of module Ostrel: what is wrong with the database file, if
// anything, and the user's two answers to it.

#include "core/state/storage_guard.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

struct StorageGuardSingleton
{
    Q_GADGET
    QML_FOREIGN(StorageGuard)
    QML_NAMED_ELEMENT(StorageGuard)
    QML_SINGLETON

public:
    static StorageGuard* create(QQmlEngine*, QJSEngine*);
};
