#pragma once
// What the account and wallet tab test processes get before their first test: everything every
// QML test process gets (UiTestSetup), plus the test-only singleton AccountTestEnv (module
// OstrelAccountTest) with the tests' own account service, clock and wallet list.

#include "ui_test_setup.h"

#include <memory>

class AccountTestEnv;

class AccountUiTestSetup : public UiTestSetup
{
    Q_OBJECT

public:
    AccountUiTestSetup();
    ~AccountUiTestSetup() override;

public Q_SLOTS:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine* engine);

private:
    std::unique_ptr<AccountTestEnv> _env;
};
