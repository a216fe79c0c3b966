#pragma once
// What the chat page's QML tests get before their first test: the real app context over a fresh
// database and preferences in a temporary OSTREL_HOME, with the fixture account A loaded, a chain
// 100 floors high and 200 payable records of $1, so sends really build and queue transactions;
// and the test-only singleton `ChatFixture` (module OstrelChatTest) that writes conversation rows.

#include "accessibility_audit.h"

#include <QObject>
#include <QTemporaryDir>
#include <memory>

class AppDatabase;
class Preferences;
class QQmlEngine;
class AppContext;
class DesktopIntegration;
class ToolkitLanguage;

class ChatTestSetup : public QObject
{
    Q_OBJECT

public:
    ChatTestSetup();
    ~ChatTestSetup() override;

public Q_SLOTS:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine* engine);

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
