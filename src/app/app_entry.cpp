#include "app/app_entry.h"

#include "core/database/app_database.h"
#include "core/platform/single_instance.h"
#include "core/state/app_paths.h"
#include "core/state/preferences.h"
#include "desktop_integration.h"
#include "state_holders.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <exception>
#include <memory>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

Q_LOGGING_CATEGORY(lcStartup, "ostrel.ui.startup")

namespace {

// Everything start-up made, released in reverse order by ostrel_app_stop().
struct Running
{
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<StateHolders> holders;
    std::unique_ptr<QQmlEngine> engine;
    QPointer<QQuickItem> root;
};
std::unique_ptr<Running> g_running;

void release()
{
    if (!g_running)
        return;
    // The screens go first: their bindings still read the state holders while they are torn down.
    delete g_running->root.data();
    g_running->engine.reset();
    g_running->holders.reset();
    g_running->preferences.reset();
    // The profile is given up last, once nothing of ours uses its database any more.
    g_running->instance.reset();
    g_running.reset();
}

} // namespace

extern "C" int ostrel_app_start(QQuickWindow* window, int, char**)
{
    if (!window)
        return 1;
    release();
    g_running = std::make_unique<Running>();

    // The toolkit's own texts stay English; the program's texts follow AppState's language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    window->setIcon(QIcon(QStringLiteral(":/qt/qml/Ostrel/assets/images/app_icon.png")));

    // One program per profile: a second start shows the running program's window and ends.
    if (const auto profile = AppPaths::documentsFolder()) {
        g_running->instance = std::make_unique<SingleInstance>(*profile);
        if (g_running->instance->acquire() == SingleInstance::Role::handedOver) {
            qCInfo(lcStartup) << "handed over to the program already running on this profile";
            release();
            return OSTREL_APP_HANDED_OVER;
        }
    }

    try {
        g_running->preferences = std::make_unique<Preferences>();
        g_running->holders = std::make_unique<StateHolders>(AppDatabase::instance(), *g_running->preferences);
        g_running->holders->init();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Start-up failed: %s\n", error.what());
        release();
        return 1;
    }
    g_running->holders->publish();

    g_running->engine = std::make_unique<QQmlEngine>();
    g_running->engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(g_running->engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Ostrel/OstrelApp.qml")));
    QObject* created = component.create();
    auto* item = qobject_cast<QQuickItem*>(created);
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        delete created;
        release();
        return 1;
    }
    item->setParentItem(window->contentItem());
    g_running->root = item;
    DesktopIntegration* desktop = DesktopIntegration::forHolders(g_running->holders.get());
    desktop->attachWindow(window);
    if (g_running->instance)
        QObject::connect(g_running->instance.get(), &SingleInstance::activationRequested, desktop,
                         [desktop] {
                             desktop->showWindow();
                             qCInfo(lcStartup) << "window raised for a later start";
                         });
    qCInfo(lcStartup) << "interface loaded";
    return 0;
}

extern "C" void ostrel_app_stop()
{
    release();
}
