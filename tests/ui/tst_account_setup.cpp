/*
 * Builds the account test environment once the application object exists, then hands that same
 * instance to QML as a singleton when the engine is ready; the base class's step runs first both
 * times.
 */
#include "tst_account_setup.h"

#include "tst_account_env.h"

#include <QQmlEngine>

AccountUiTestSetup::AccountUiTestSetup() = default;

AccountUiTestSetup::~AccountUiTestSetup() = default;

void AccountUiTestSetup::applicationAvailable()
{
    UiTestSetup::applicationAvailable();
    _env = std::make_unique<AccountTestEnv>();
}

void AccountUiTestSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    UiTestSetup::qmlEngineAvailable(engine);
    qmlRegisterSingletonInstance("OstrelAccountTest", 1, 0, "AccountTestEnv", _env.get());
}
