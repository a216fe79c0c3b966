#include "app/app_entry.h"
#include "app/app_probe.h"

#include "core/constants/app_strings.h"
#include "core/database/app_database.h"
#include "core/platform/free_memory.h"
#include "core/platform/single_instance.h"
#include "core/state/app_context.h"
#include "core/state/storage_guard.h"
#include "core/platform/app_paths.h"
#include "core/state/language.h"
#include "core/platform/preferences.h"
#include "desktop_integration.h"
#include "toolkit_language.h"
#include "window_placement.h"
#include "log_ui.h"

#include <QDir>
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
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <exception>
#include <memory>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

namespace {

// Everything start-up made, released in reverse order by ostrel_app_stop().
struct Running
{
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<DesktopIntegration> desktop;
    std::unique_ptr<ToolkitLanguage> toolkitLanguage;
    std::unique_ptr<WindowPlacement> placement;
    std::unique_ptr<QQmlEngine> engine;
    QPointer<QQuickItem> root;
};
std::unique_ptr<Running> g_running;
// What the last start that failed reports to the host, UTF-8; empty after a start that worked.
QByteArray g_failure;

// The user's language where the store can still be read, else the program's default.
QString failureLanguage(const Preferences* preferences)
{
    if (!preferences)
        return Language::defaultLocale;
    try {
        return preferences->getString(Language::prefLocale, Language::defaultLocale);
    } catch (const std::exception&) {
        return Language::defaultLocale;
    }
}

// What failed and the files the program was opening, so the user can see where to look.
QString failureText(const QString& what, const Preferences* preferences)
{
    const QString language = failureLanguage(preferences);
    QStringList lines{AppStrings::get(QStringLiteral("startup_failed"), language), QString(), what, QString()};
    lines << AppStrings::get(QStringLiteral("startup_database_file"), language)
                 .arg(QDir::toNativeSeparators(AppDatabase::instance().path()));
    if (preferences) {
        lines << AppStrings::get(QStringLiteral("startup_preferences"), language)
                     .arg(QDir::toNativeSeparators(preferences->location()));
    }
    return lines.join(QLatin1Char('\n'));
}

const Preferences* preferences()
{
    return g_running && g_running->context ? &g_running->context->preferences() : nullptr;
}

void release()
{
    if (!g_running)
        return;
    // The screens go first: their bindings still read the context's objects while they are torn
    // down; the desktop side goes before the objects it was built from.
    // Kept as it is now (an end by signal closes no window).
    if (g_running->placement)
        g_running->placement->save();
    g_running->placement.reset();
    delete g_running->root.data();
    g_running->engine.reset();
    g_running->toolkitLanguage.reset();
    g_running->desktop.reset();
    g_running->context.reset();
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
    g_failure.clear();
    g_running = std::make_unique<Running>();

    // Until the language is known (a failure before it is read speaks the default one).
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The sizes a desktop shows, not the 512-pixel original: the window keeps every size it was
    // given, decoded (the original alone is a megabyte).
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/qt/qml/Ostrel/assets/images/app_icon_%1.png").arg(size), QSize(size, size));
    window->setIcon(icon);

    // One program per profile: a second start shows the running program's window and ends.
    if (const auto profile = AppPaths::documentsFolder()) {
        g_running->instance = std::make_unique<SingleInstance>(*profile);
        const SingleInstance::Role role = g_running->instance->acquire();
        if (role == SingleInstance::Role::handedOver) {
            qCInfo(lcUi) << "handed over to the program already running on this profile";
            release();
            return OSTREL_APP_HANDED_OVER;
        }
        if (role == SingleInstance::Role::failed) {
            // Starting anyway would put two sync clients on one database and one key.
            const QString what = QStringLiteral("Another program holds this profile and does not answer (%1).")
                                     .arg(QDir::toNativeSeparators(g_running->instance->lockPath()));
            std::fprintf(stderr, "Start-up failed: %s\n", qPrintable(what));
            g_failure = failureText(what, nullptr).toUtf8();
            release();
            return 1;
        }
    }

    try {
        g_running->context = std::make_unique<AppContext>();
        // Nothing heavy before the first frame: the catch-up and the lists' first loads wait
        // for it (released below).
        g_running->context->holdStart();
        g_running->context->init();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Start-up failed: %s\n", error.what());
        g_failure = failureText(QString::fromUtf8(error.what()), preferences()).toUtf8();
        release();
        return 1;
    }
    g_running->context->publish();
    // "Quit and leave the file": the program ends as if its window were closed.
    QObject::connect(
        &g_running->context->storageGuard(), &StorageGuard::quitRequested, qApp, [] { QCoreApplication::quit(); },
        Qt::QueuedConnection);
    // Before the screens load: they read it as a singleton.
    g_running->desktop = std::make_unique<DesktopIntegration>(*g_running->context);
    g_running->desktop->publish();

    g_running->toolkitLanguage = std::make_unique<ToolkitLanguage>(g_running->context->language());
    g_running->engine = std::make_unique<QQmlEngine>();
    g_running->toolkitLanguage->attach(g_running->engine.get());
    g_running->engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(g_running->engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Ostrel/OstrelApp.qml")));
    QObject* created = component.create();
    auto* item = qobject_cast<QQuickItem*>(created);
    if (!item) {
        const QString what = component.errorString().trimmed();
        std::fprintf(stderr, "%s\n", qPrintable(what));
        g_failure = failureText(what, preferences()).toUtf8();
        delete created;
        release();
        return 1;
    }
    item->setParentItem(window->contentItem());
    g_running->root = item;
    // Its size and place as the user left it, else fitted to the screen; the host shows it.
    g_running->placement = std::make_unique<WindowPlacement>(*window, g_running->context->preferences());
    if (g_running->placement->restore())
        window->setWindowStates(Qt::WindowMaximized);
    AppProbe::startIfAsked(window, g_running->context->syncStatus());
    AppContext* context = g_running->context.get();
    // Queued: the swap is reported from inside the frame; the loads run on the next turn.
    QObject::connect(window, &QQuickWindow::frameSwapped, context, &AppContext::releaseStart,
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    // A window that is never shown (or a platform that reports no frame) must still sync.
    QTimer::singleShot(2000, context, &AppContext::releaseStart);
    // Start-up's temporaries (compiling the screens, the first loads) are freed by then: what
    // the allocator kept of them goes back to the system (about 3 MB).
    QTimer::singleShot(3000, context, [] { releaseFreeMemory(); });
    DesktopIntegration* desktop = g_running->desktop.get();
    desktop->attachWindow(window);
    if (g_running->instance)
        QObject::connect(g_running->instance.get(), &SingleInstance::activationRequested, desktop, [desktop] {
            desktop->showWindow();
            qCInfo(lcUi) << "window raised for a later start";
        });
    qCInfo(lcUi) << "interface loaded";
    return 0;
}

extern "C" void ostrel_app_stop() { release(); }

extern "C" const char* ostrel_app_failure() { return g_failure.isEmpty() ? nullptr : g_failure.constData(); }
