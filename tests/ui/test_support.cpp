/*
 * Lets QML tests tell when a window has come to rest, and drive the sync state without a server.
 * The rest check looks at pending layout, theme colours, popups and notice strips in turn, and
 * fails on the first that is still moving. Publishing lays the given values over the current sync
 * state and emits the result through the sync engine's own signals. The first publish also keeps a
 * snapshot, which a reset sends back by the same path.
 */
#include "test_support.h"

#include "core/network/proxy_route.h"
#include "core/services/sync_engine.h"
#include "core/state/app_context.h"
#include "core/state/contact_groups.h"
#include "core/state/sync_status.h"

#include <QClipboard>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJSValue>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

namespace {

// Whether every colour property of `theme` equals the one of the same name in its `current`.
bool coloursReached(const QObject* theme)
{
    const QVariant current = theme->property("current");
    // `current` may hold the theme as a QObject pointer or wrapped in a JavaScript value, so both
    // forms are unpacked; a null result counts as not reached.
    const QObject* target =
        current.canConvert<QObject*>() ? current.value<QObject*>() : current.value<QJSValue>().toQObject();
    if (!target)
        return false;
    const QMetaObject* meta = theme->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.metaType().id() != QMetaType::QColor)
            continue;
        // A colour the target theme lacks gives an invalid variant and is skipped, so it cannot
        // hold the window back. The others are compared at 8 bits a channel, so an animated value
        // has arrived once it rounds to the same rgba.
        const QVariant wanted = target->property(property.name());
        if (wanted.isValid() && property.read(theme).value<QColor>().rgba() != wanted.value<QColor>().rgba())
            return false;
    }
    return true;
}

// A popup's visual item lies in the window's overlay and has the popup as its QObject parent.
// During an enter or exit transition that item is visible while `opened` is false; a closed
// popup's item is hidden and so passes.
bool popupsAtRest(QQuickWindow* window)
{
    for (QQuickItem* layer : window->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem* popupItem : layer->childItems()) {
            QObject* popup = popupItem->parent();
            if (popupItem->isVisible() && popup && popup->inherits("QQuickPopup")
                && !popup->property("opened").toBool())
                return false;
        }
    }
    return true;
}

} // namespace

TestSupport::TestSupport(AppContext& context, QString homeDir, QObject* parent)
    : QObject(parent),
      _context(context),
      _homeDir(std::move(homeDir))
{}

QString TestSupport::screenshotDir() const { return QStringLiteral(OSTREL_SCREENSHOT_DIR); }

double TestSupport::lastActivityTime() const { return double(_context.contactGroups().lastActivityTime()); }

bool TestSupport::ensureScreenshotDir() const { return QDir().mkpath(screenshotDir()); }

bool TestSupport::fileExists(const QString& path) const
{
    // An empty file counts as missing, so one that was created but never filled does not pass.
    return QFileInfo(path).isFile() && QFileInfo(path).size() > 0;
}

QString TestSupport::clipboardText() const { return QGuiApplication::clipboard()->text(); }

bool TestSupport::settled(QQuickItem* item, QObject* theme) const
{
    QQuickWindow* window = item ? item->window() : nullptr;
    if (!window || QQuickTest::qIsPolishScheduled(window))
        return false;
    if (theme && !coloursReached(theme))
        return false;
    if (!popupsAtRest(window))
        return false;
    const auto strips = window->contentItem()->findChildren<QQuickItem*>(QStringLiteral("noticeStrip"));
    for (const QQuickItem* strip : strips) {
        // Both ends are at rest: 0 is hidden and 1 fully shown, while 0.4 means a fade is under
        // way.
        if (strip->opacity() > 0 && strip->opacity() < 1)
            return false;
    }
    return true;
}

UpdateNotice* TestSupport::newUpdateNotice(QObject* owner) const
{
    return new UpdateNotice(UpdateNotice::ownVersionCode(), owner);
}

void TestSupport::announce(UpdateNotice* notice, double versionCode, const QString& name, const QString& description,
                           const QString& link) const
{
    if (!notice)
        return;
    RemoteAppInfo info;
    info.verCode = qint64(versionCode);
    info.verName = name;
    info.verDesc = description;
    info.verLink = link;
    notice->offer(info);
}

// These keys are also the names publishSync() accepts, so a new field needs an entry here as well
// as its signal there.
QVariantMap TestSupport::_syncState() const
{
    const SyncStatus& status = _context.syncStatus();
    return {
        {QStringLiteral("statusName"), status.statusName()},
        {QStringLiteral("running"), status.running()},
        {QStringLiteral("currentFloor"), double(status.currentFloor())},
        {QStringLiteral("floorTime"), double(status.floorTime())},
        {QStringLiteral("balance"), double(status.balance())},
        {QStringLiteral("payableBalance"), double(status.payableBalance())},
        {QStringLiteral("announcedFloor"), double(status.announcedFloor())},
        {QStringLiteral("storageFull"), status.storageFull()},
        {QStringLiteral("proxy"), status.proxy()},
        {QStringLiteral("proxyFault"), status.proxyFault()},
    };
}

void TestSupport::publishSync(const QVariantMap& changes)
{
    // Taken only once: after publishing balance 5 and then 9, a reset brings back the balance from
    // before the 5.
    if (!_syncBefore)
        _syncBefore = _syncState();
    QVariantMap state = _syncState();
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // A misspelt key ends the test program here instead of being silently ignored.
        if (!state.contains(it.key()))
            qFatal("publishSync: SyncStatus has no %s", qPrintable(it.key()));
        state.insert(it.key(), it.value());
    }

    // An unknown status name falls through to disconnected, as an unknown fault name does to none.
    const QString statusName = state.value(QStringLiteral("statusName")).toString();
    const ConnectionStatus status = statusName == QLatin1String("connected") ? ConnectionStatus::connected
        : statusName == QLatin1String("connecting")                          ? ConnectionStatus::connecting
                                                                             : ConnectionStatus::disconnected;
    const QString faultName = state.value(QStringLiteral("proxyFault")).toString();
    const ProxyFault fault = faultName == QLatin1String("unreachable") ? ProxyFault::unreachable
        : faultName == QLatin1String("refused")                        ? ProxyFault::refused
        : faultName == QLatin1String("serverUnreachable")              ? ProxyFault::serverUnreachable
        : faultName == QLatin1String("password")                       ? ProxyFault::password
                                                                       : ProxyFault::none;

    LedgerUpdate update;
    update.currentFloor = qint64(state.value(QStringLiteral("currentFloor")).toDouble());
    update.floorTime = qint64(state.value(QStringLiteral("floorTime")).toDouble());
    update.balance = qint64(state.value(QStringLiteral("balance")).toDouble());
    update.payableBalance = qint64(state.value(QStringLiteral("payableBalance")).toDouble());

    SyncEngine& engine = _context.syncEngine();
    // All six signals go out on each publish, even for one changed key; the rest carry their
    // current values. The connection status comes last.
    Q_EMIT engine.runningChanged(state.value(QStringLiteral("running")).toBool());
    Q_EMIT engine.onProxyState(state.value(QStringLiteral("proxy")).toString(), int(fault));
    Q_EMIT engine.onDataChanged(update);
    Q_EMIT engine.announcedFloorChanged(qint64(state.value(QStringLiteral("announcedFloor")).toDouble()));
    Q_EMIT engine.storageFullChanged(state.value(QStringLiteral("storageFull")).toBool());
    Q_EMIT engine.onStatus(status);
}

void TestSupport::resetSync()
{
    // Without an earlier publish there is nothing to restore. The snapshot holds every key, so
    // each value is overwritten.
    if (_syncBefore)
        publishSync(*_syncBefore);
}
