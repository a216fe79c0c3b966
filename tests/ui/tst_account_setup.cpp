#include "tst_account_setup.h"

#include "core/crypto/plain_key_protection.h"
#include "core/database/app_database.h"
#include "core/state/preferences.h"
#include "state_holders.h"
#include "test_support.h"
#include "tst_account_env.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

AccountUiTestSetup::AccountUiTestSetup()
{
    qputenv("OSTREL_HOME", _home.path().toUtf8());
    // No server: a client started by an account must never reach out of the machine.
    qputenv("OSTREL_SEED", "127.0.0.1:9");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickStyle::setStyle(QStringLiteral("Material"));
}

AccountUiTestSetup::~AccountUiTestSetup() = default;

void AccountUiTestSetup::applicationAvailable()
{
    _db = std::make_unique<AppDatabase>(QDir(_home.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
    _prefs = std::make_unique<Preferences>(QDir(_home.path()).filePath(QStringLiteral("preferences.ini")));
    _holders = std::make_unique<StateHolders>(*_db, *_prefs, std::make_unique<PlainKeyProtection>());
    _holders->init();
    _holders->publish();
    _env = std::make_unique<AccountTestEnv>();
}

void AccountUiTestSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    qmlRegisterSingletonInstance("OstrelAccountTest", 1, 0, "AccountTestEnv", _env.get());
    auto* support = new TestSupport(*_holders, _home.path(), engine);
    qmlRegisterSingletonInstance("OstrelTest", 1, 0, "TestSupport", support);
}

void AccountUiTestSetup::cleanupTestCase()
{
}
