/*
 * Settles one flag, whether the look is dark, from two sources: the portal's last statement, kept
 * in _portal, and the palette. _follow() first takes the palette's answer, then subscribes to the
 * portal and asks for its current value. Palette changes, portal signals and the late reply all
 * end in _update(), where the flag changes and darkChanged() is emitted. Without
 * OSTREL_DBUS_NOTIFICATIONS the palette alone decides.
 */
#include "system_appearance.h"
#include "log_ui.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPalette>

#ifdef OSTREL_DBUS_NOTIFICATIONS
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace {

#ifdef OSTREL_DBUS_NOTIFICATIONS
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");

// Read() answers a variant holding the value's variant; SettingChanged gives the value's.
std::optional<SystemAppearance::Scheme> schemeOf(QVariant value)
{
    // A loop, because the depth differs: a Read() answer of variant(variant(1)) takes two rounds
    // and a signal's variant(1) one, and both end as 1, PreferDark.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint number = value.toUInt(&ok);
    // Numbers the enum does not name become nullopt, which leaves the choice to the palette.
    if (!ok || number > 2)
        return std::nullopt;
    return static_cast<SystemAppearance::Scheme>(number);
}
#endif

} // namespace

SystemAppearance::SystemAppearance(QObject* parent)
    : QObject(parent)
#ifdef OSTREL_DBUS_NOTIFICATIONS
      ,
      _bus(QDBusConnection::sessionBus())
#endif
{
    _follow();
}

#ifdef OSTREL_DBUS_NOTIFICATIONS
SystemAppearance::SystemAppearance(const QDBusConnection& bus, QObject* parent) : QObject(parent), _bus(bus)
{
    _follow();
}
#endif

bool SystemAppearance::paletteIsDark()
{
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void SystemAppearance::_follow()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    _update();
#ifdef OSTREL_DBUS_NOTIFICATIONS
    if (!_bus.isConnected())
        return;
    // Subscribed before asking, so a change made while the answer is under way is not missed. The
    // slot is named by a string that is matched at run time, so it must change together with
    // _onSettingChanged().
    _bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(_onSettingChanged(QString, QString, QDBusVariant)));
    // Asked without waiting: a desktop without the portal must not hold up the start.
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceGroup << schemeKey;
    // After 5000 ms without an answer the call finishes with an error and the palette stays in
    // charge.
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(read, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // A change that came first is newer than this answer.
        if (reply.isError() || _portal)
            return;
        _portal = schemeOf(QVariant::fromValue(reply.value()));
        _update();
    });
#endif
}

#ifdef OSTREL_DBUS_NOTIFICATIONS
void SystemAppearance::_onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != appearanceGroup || key != schemeKey)
        return;
    _portal = schemeOf(QVariant::fromValue(value));
    _update();
}
#endif

bool SystemAppearance::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application sees the events of its other objects too, hence the test of
    // `watched`.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        _update();
    return QObject::eventFilter(watched, event);
}

void SystemAppearance::_update()
{
    bool dark = paletteIsDark();
    // An empty _portal equals neither value, and nor does NoPreference, so the palette's answer
    // stands. A dark palette with PreferLight gives false.
    if (_portal == Scheme::PreferDark)
        dark = true;
    else if (_portal == Scheme::PreferLight)
        dark = false;
    if (dark == _dark)
        return;
    _dark = dark;
    qCInfo(lcUi) << "the desktop prefers a" << (dark ? "dark" : "light") << "look";
    Q_EMIT darkChanged();
}
