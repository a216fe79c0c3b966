#pragma once
// QML singleton `ThemeSetting` of module Ostrel: the instance start-up made (C++ ownership).

#include "core/state/theme_setting.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

struct ThemeSettingSingleton
{
    Q_GADGET
    QML_FOREIGN(ThemeSetting)
    QML_NAMED_ELEMENT(ThemeSetting)
    QML_SINGLETON

public:
    static ThemeSetting* create(QQmlEngine*, QJSEngine*);
};
