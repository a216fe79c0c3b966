#include "app/app_entry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

namespace {
std::unique_ptr<QQmlEngine> g_engine;
}

extern "C" int ostrel_app_start(QQuickWindow* window, int, char**)
{
    g_engine = std::make_unique<QQmlEngine>();
    g_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(g_engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Ostrel/OstrelApp.qml")));
    auto* item = qobject_cast<QQuickItem*>(component.create());
    if (!item) {
        qWarning().noquote() << component.errorString();
        return 1;
    }
    item->setParentItem(window->contentItem());
    item->setParent(window->contentItem());
    return 0;
}

extern "C" void ostrel_app_stop()
{
    g_engine.reset();
}
