#pragma once
// How the module's QML singletons hand out what the published app context built: never made or
// connected here, C++-owned so an engine going away never deletes it, and only to an engine on
// the object's own thread (a binding on another thread would read it while the UI thread writes).

#include <QJSEngine>
#include <QLoggingCategory>
#include <QObject>
#include <QThread>

#include "log_ui.h"

template <typename T> T* handOutPublished(T* object, const QJSEngine* engine, const char* name)
{
    Q_ASSERT_X(object, name, "QML asked for a singleton before start-up published the app context");
    if (!object) {
        qCCritical(lcUi, "QML asked for %s before start-up published the app context", name);
        return nullptr;
    }
    const bool sameThread = !engine || engine->thread() == object->thread();
    Q_ASSERT_X(sameThread, name, "a QML engine on another thread asked for a singleton");
    if (!sameThread) {
        qCCritical(lcUi, "a QML engine on another thread asked for %s", name);
        return nullptr;
    }
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}
