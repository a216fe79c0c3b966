#include "ui_test_setup.h"

#include "core/platform/plain_key_protection.h"
#include "core/database/app_database.h"
#include "core/platform/preferences.h"
#include "state_holders.h"
#include "test_support.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

UiTestSetup::UiTestSetup()
{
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
    _holders = std::make_unique<StateHolders>(*_db, *_prefs, std::make_unique<PlainKeyProtection>());
    _holders->init();
    _holders->publish();
}

void UiTestSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto* support = new TestSupport(*_holders, _home.path(), engine);
    qmlRegisterSingletonInstance("OstrelTest", 1, 0, "TestSupport", support);
}

void UiTestSetup::cleanupTestCase()
{
}
