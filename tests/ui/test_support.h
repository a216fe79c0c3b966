#pragma once
// Test-only QML singleton `TestSupport` (module OstrelTest): where screenshots go, and what QML
// cannot read from the state holders or put into them by itself.

#include "core/state/update_notice.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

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
    // An UpdateNotice of the test's own (owned by `owner`) for a banner to show; `announce`
    // offers it a version as a server announces one.
    Q_INVOKABLE UpdateNotice* newUpdateNotice(QObject* owner) const;
    Q_INVOKABLE void announce(UpdateNotice* notice, double versionCode, const QString& name, const QString& description,
                              const QString& link) const;

    // Publishes into the program's SyncStatus as the sync engine does, without a server: any of
    // statusName ("disconnected", "connecting", "connected"), running, currentFloor, floorTime,
    // balance, payableBalance, announcedFloor, storageFull, proxy and proxyFault (as SyncStatus
    // names it); what is left out keeps its value. resetSync() publishes again what the
    // engine had published before the first of these.
    Q_INVOKABLE void publishSync(const QVariantMap& state);
    Q_INVOKABLE void resetSync();

private:
    QVariantMap _syncState() const;

    AppContext& _context;
    std::optional<QVariantMap> _syncBefore;
    QString _homeDir;
};
