#pragma once
// Test-only QML singleton `TestSupport` (module OstrelTest): where screenshots go, and what QML
// cannot read from the state holders by itself.

#include <QObject>
#include <QString>

class AppContext;
class QQuickItem;

class TestSupport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString screenshotDir READ screenshotDir CONSTANT)
    Q_PROPERTY(QString homeDir READ homeDir CONSTANT)

public:
    TestSupport(AppContext& context, QString homeDir, QObject* parent = nullptr);

    QString screenshotDir() const;
    QString homeDir() const { return _homeDir; }

    // The contact groups' last recorded user activity (ms since the epoch).
    Q_INVOKABLE double lastActivityTime() const;
    // Creates the screenshot folder; false when it cannot.
    Q_INVOKABLE bool ensureScreenshotDir() const;
    Q_INVOKABLE bool fileExists(const QString& path) const;
    // The text on the system clipboard.
    Q_INVOKABLE QString clipboardText() const;
    // True once the window of `item` shows what it will go on showing, so a screenshot can be
    // taken: no item waits to be laid out, every colour of `theme` (the AppTheme singleton) has
    // reached its theme's own (they follow a change of theme over an animation), every popup on
    // the window has finished opening or closing, and the bottom notice is not fading.
    Q_INVOKABLE bool settled(QQuickItem* item, QObject* theme) const;

private:
    AppContext& _context;
    QString _homeDir;
};
