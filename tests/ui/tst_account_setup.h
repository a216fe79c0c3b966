#pragma once
// What the account and wallet tab test processes get before their first test: the app's state
// holders over a temporary home (for the shell around the screens, as in the other QML tests),
// the Material style, and the test-only singleton AccountTestEnv (module OstrelAccountTest).

#include <QObject>
#include <QTemporaryDir>
#include <memory>

class AppDatabase;
class Preferences;
class QQmlEngine;
class StateHolders;
class AccountTestEnv;

class AccountUiTestSetup : public QObject
{
    Q_OBJECT

public:
    AccountUiTestSetup();
    ~AccountUiTestSetup() override;

public Q_SLOTS:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine* engine);
    void cleanupTestCase();

private:
    QTemporaryDir _home;
    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<Preferences> _prefs;
    std::unique_ptr<StateHolders> _holders;
    std::unique_ptr<AccountTestEnv> _env;
};
