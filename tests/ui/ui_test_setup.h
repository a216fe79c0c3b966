#pragma once
// What every QML test process gets before its first test: real app context (account service,
// state holders, sync engine) over a fresh database and preferences in a temporary OSTREL_HOME, the
// Material style, and the test-only singleton `TestSupport` (module OstrelTest).

#include "accessibility_audit.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class AppDatabase;
class Preferences;
class QQmlEngine;
class AppContext;
class DesktopIntegration;
class ToolkitLanguage;

class UiTestSetup : public QObject
{
    Q_OBJECT

public:
    UiTestSetup();
    ~UiTestSetup() override;

public Q_SLOTS:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine* engine);
    void cleanupTestCase();

private:
    // First made, last gone: the session bus everything after it uses.
    ScreenReaderSession _screenReader;
    QTemporaryDir _home;
    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<Preferences> _prefs;
    std::unique_ptr<AppContext> _context;
    // Built from the context as start-up builds it, and gone before it.
    std::unique_ptr<DesktopIntegration> _desktop;
    std::unique_ptr<ToolkitLanguage> _toolkitLanguage;
};
