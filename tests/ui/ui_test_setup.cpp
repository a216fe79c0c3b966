#include "ui_test_setup.h"

#include "core/platform/plain_key_protection.h"
#include "core/database/app_database.h"
#include "core/platform/preferences.h"
#include "desktop_integration.h"
#include "toolkit_language.h"
#include "core/state/app_context.h"
#include "test_support.h"

#include "accessibility_audit.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

UiTestSetup::UiTestSetup()
{
    startScreenReaderIfAsked(_screenReader);
    // Before anything reads the profile: the database and preferences live in the temporary home.
    qputenv("OSTREL_HOME", _home.path().toUtf8());
    // No server: the client must never reach out of the machine.
    qputenv("OSTREL_SEED", "127.0.0.1:9");
    // xvfb-run gives a display; without any, the offscreen platform still renders and grabs.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickStyle::setStyle(QStringLiteral("Material"));
}

UiTestSetup::~UiTestSetup() = default;

void UiTestSetup::applicationAvailable()
{
    _db = std::make_unique<AppDatabase>(QDir(_home.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
    _prefs = std::make_unique<Preferences>(QDir(_home.path()).filePath(QStringLiteral("preferences.ini")));
    // Tests never depend on a desktop keyring.
    AppContext::Options options;
    options.protection = std::make_unique<PlainKeyProtection>();
    _context = std::make_unique<AppContext>(*_db, *_prefs, std::move(options));
    _context->init();
    _context->publish();
    _desktop = std::make_unique<DesktopIntegration>(*_context);
    _desktop->publish();
    _toolkitLanguage = std::make_unique<ToolkitLanguage>(_context->language());
}

void UiTestSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    _toolkitLanguage->attach(engine);
    AccessibilityAudit::install();
    auto* support = new TestSupport(*_context, _home.path(), engine);
    qmlRegisterSingletonInstance("OstrelTest", 1, 0, "TestSupport", support);
}

void UiTestSetup::cleanupTestCase() {}
