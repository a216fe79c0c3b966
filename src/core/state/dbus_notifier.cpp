/*
 * Shows one notification per sender through the desktop's service and keeps the ids it gives in
 * two hashes, one for each direction. notify() first has the service's capabilities asked for,
 * then _send() makes the call, and its answer brings the id by which later clicks, closings and
 * replacements are matched. While a sender's call is out, a newer notification waits in _next and
 * a withdrawal in _withdrawn; the answer handler settles both. A change of the service's owner
 * drops ids and capabilities and raises _server, so that a late answer from the earlier service
 * stores no id.
 */
#include "core/state/dbus_notifier.h"
#include "core/platform/log_state.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>
#include <QVariantMap>
#include <utility>

namespace {

// The notification's own timing is the desktop's: the user set it there.
constexpr int kServerDefaultTimeout = -1;
} // namespace

DBusNotifier::DBusNotifier(const QDBusConnection& bus, const QString& appName, QObject* parent)
    : QObject(parent),
      _bus(bus),
      _appName(appName)
{
    // Without a bus nothing is subscribed and _watcher stays null; notify() then returns false
    // through available().
    if (!_bus.isConnected())
        return;
    // Signals are broadcast to every program on the bus; naming the service makes the bus deliver
    // only those its current owner sends, so nobody else can fake a click.
    _bus.connect(serviceName, objectPath, serviceName, QStringLiteral("ActionInvoked"), this,
                 SLOT(_onActionInvoked(uint, QString)));
    _bus.connect(serviceName, objectPath, serviceName, QStringLiteral("NotificationClosed"), this,
                 SLOT(_onNotificationClosed(uint, uint)));
    // Another server (or the same one restarted) knows neither our ids nor has to share the
    // capabilities of the one before.
    _watcher = new QDBusServiceWatcher(serviceName, _bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { _serverChanged(newOwner); });
}

DBusNotifier::~DBusNotifier()
{
    if (!_bus.isConnected())
        return;
    _bus.disconnect(serviceName, objectPath, serviceName, QStringLiteral("ActionInvoked"), this,
                    SLOT(_onActionInvoked(uint, QString)));
    _bus.disconnect(serviceName, objectPath, serviceName, QStringLiteral("NotificationClosed"), this,
                    SLOT(_onNotificationClosed(uint, uint)));
}

bool DBusNotifier::available() const
{
    if (!_bus.isConnected())
        return false;
    QDBusConnectionInterface* bus = _bus.interface();
    if (!bus)
        return false;
    const QDBusReply<bool> running = bus->isServiceRegistered(serviceName);
    // An error reply counts as not running, and the question moves on to whether the bus could
    // start the service.
    if (running.isValid() && running.value())
        return true;
    // Several desktops start their notification server only when the first notification comes.
    const QDBusReply<QStringList> startable = bus->activatableServiceNames();
    return startable.isValid() && startable.value().contains(serviceName);
}

quint8 DBusNotifier::urgencyFor(NotificationKind kind)
{
    switch (kind) {
    case NotificationKind::SoundAndRaise:
        return 2;
    case NotificationKind::Sound:
        return 1;
    case NotificationKind::None:
    case NotificationKind::Silent:
        break;
    }
    return 0;
}

bool DBusNotifier::notify(const DesktopNotification& notification)
{
    if (!available())
        return false;
    if (_capabilities) {
        _send(notification);
    } else {
        // Appended before asking, because the answer handler takes the whole list: notifications
        // that come in the meantime share one query and go out in the order they came.
        _waiting.append(notification);
        _askCapabilities();
    }
    return true;
}

void DBusNotifier::_askCapabilities()
{
    if (_askingCapabilities)
        return;
    _askingCapabilities = true;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Cleared before anything is emitted: after an error _capabilities is still unset, and a
        // listener of failed() that calls notify() must be able to start a new query.
        _askingCapabilities = false;
        const QDBusPendingReply<QStringList> reply = *w;
        // Emptied in one step, so a notify() called from a listener below appends to a fresh list
        // and not to the one being walked.
        const QList<DesktopNotification> waiting = std::exchange(_waiting, {});
        if (reply.isError()) {
            qCWarning(lcState, "the notification service did not say what it can show: %s",
                      qPrintable(reply.error().message()));
            for (const DesktopNotification& n : waiting)
                Q_EMIT failed(n);
            return;
        }
        _capabilities = reply.value();
        for (const DesktopNotification& n : waiting)
            _send(n);
    });
}

void DBusNotifier::_send(const DesktopNotification& n)
{
    // The id to replace is unknown until the answer comes. Each insert overwrites the one before:
    // of messages A, B and C in quick succession A is sent, B is overwritten by C, and C goes out
    // once A is answered.
    if (_inFlight.contains(n.senderAddress)) {
        _next.insert(n.senderAddress, n);
        return;
    }
    // Needs _capabilities to be set; each caller makes sure of that before the call.
    const QStringList& can = *_capabilities;
    // The title is plain text by the protocol; the body is markup where the server reads markup,
    // and the contact's text must read exactly as typed.
    const QString body = can.contains(QStringLiteral("body-markup")) ? n.text.toHtmlEscaped() : n.text;
    QString icon = _iconSource ? _iconSource(n.icon) : QString();
    if (icon.isEmpty())
        icon = desktopEntry;

    QVariantMap hints;
    // The protocol wants this hint as a D-Bus byte. A uchar in the variant is sent as one, where a
    // plain int would go out as a 32-bit integer.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(urgencyFor(n.kind)));
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    if (n.kind == NotificationKind::Sound || n.kind == NotificationKind::SoundAndRaise)
        hints.insert(QStringLiteral("sound-name"), messageSound);
    else
        hints.insert(QStringLiteral("suppress-sound"), true);

    const QStringList actions{defaultAction, _openLabel.isEmpty() ? QStringLiteral("Open") : _openLabel};
    // 0 asks the service for a new notification; a known id asks it to replace that one in place.
    const uint replaces = _idBySender.value(n.senderAddress, 0);

    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, QStringLiteral("Notify"));
    call << _appName << replaces << icon << n.title << body << actions << hints << kServerDefaultTimeout;
    _inFlight.insert(n.senderAddress);
    // A withdrawal concerns what was sent before it, so one left over must not take this new
    // notification away.
    _withdrawn.remove(n.senderAddress);
    // The ids stored from now on belong to this owner, and shownState() gives nothing while it is
    // unknown. If no service owns the name yet this stays empty, and the next owner change fills
    // it in.
    if (_owner.isEmpty())
        _owner = _currentOwner();
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call, callTimeoutMs), this);
    const bool playsSound = can.contains(QStringLiteral("sound"));
    // _server is copied when the call goes out. If the owner changes before the answer, the
    // numbers differ and the id is not stored, though delivered() is still emitted.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, n, playsSound, server = _server](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                _inFlight.remove(n.senderAddress);
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    qCWarning(lcState, "the notification service refused a notification: %s",
                              qPrintable(reply.error().message()));
                    Q_EMIT failed(n);
                } else {
                    if (server == _server) {
                        const uint id = reply.value();
                        // The service may answer with another id than the one to be replaced. If
                        // the sender had 7 and the answer is 9, 7 leaves _senderById here, and 9
                        // is then stored in both directions.
                        if (const uint old = _idBySender.value(n.senderAddress, 0); old != 0 && old != id)
                            _senderById.remove(old);
                        _idBySender.insert(n.senderAddress, id);
                        _senderById.insert(id, n.senderAddress);
                        Q_EMIT shownChanged();
                    }
                    Q_EMIT delivered(n, playsSound);
                }
                if (_withdrawn.remove(n.senderAddress)) {
                    _next.remove(n.senderAddress);
                    // _inFlight was cleared above, so this call goes on to the stored id instead
                    // of noting the withdrawal once more. If the sender has no id, it does
                    // nothing.
                    withdraw(n.senderAddress);
                    return;
                }
                if (const auto next = _next.find(n.senderAddress); next != _next.end()) {
                    const DesktopNotification newest = *next;
                    _next.erase(next);
                    // The owner may have changed while the call was out, which resets the
                    // capabilities; notify() then asks the new service before sending.
                    if (_capabilities)
                        _send(newest);
                    else if (!notify(newest))
                        Q_EMIT failed(newest);
                }
            });
}

void DBusNotifier::_onActionInvoked(uint id, const QString& action)
{
    // The service tells every program of every click: only our own notifications count.
    const auto it = _senderById.constFind(id);
    if (it == _senderById.cend() || action != defaultAction)
        return;
    Q_EMIT clicked(*it);
}

// The reason is not looked at: however the notification closed, its id no longer stands for
// anything on screen.
void DBusNotifier::_onNotificationClosed(uint id, uint) { _forget(id); }

void DBusNotifier::_forget(uint id)
{
    const auto it = _senderById.find(id);
    // Ids of other programs end here, and so do those withdraw() has already dropped, so
    // shownChanged() is not emitted a second time for them.
    if (it == _senderById.end())
        return;
    // The sender is read through the iterator, so this must come before the erase that ends it.
    _idBySender.remove(*it);
    _senderById.erase(it);
    Q_EMIT shownChanged();
}

void DBusNotifier::withdraw(const QByteArray& senderAddress)
{
    // A replacement still waiting would otherwise be sent after the answer and bring the chat that
    // was just read back on screen.
    _next.remove(senderAddress);
    if (_inFlight.contains(senderAddress)) {
        _withdrawn.insert(senderAddress);
        return;
    }
    const uint id = _idBySender.value(senderAddress, 0);
    if (id == 0)
        return;
    // Forgotten before the close call: the closing signal that follows finds no entry, and the
    // sender's next notification starts as a new one.
    _forget(id);
    _close(id);
}

void DBusNotifier::_close(uint id)
{
    if (!_bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, QStringLiteral("CloseNotification"));
    call << id;
    // A notification the user already closed gives an error or nothing: either is fine.
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
}

QString DBusNotifier::_currentOwner()
{
    QDBusConnectionInterface* bus = _bus.isConnected() ? _bus.interface() : nullptr;
    if (!bus)
        return {};
    const QDBusReply<QString> owner = bus->serviceOwner(serviceName);
    // A name without an owner gives an error reply, which becomes the empty text that stands for
    // unknown.
    return owner.isValid() ? owner.value() : QString();
}

QString DBusNotifier::shownState() const
{
    if (_owner.isEmpty() || _idBySender.isEmpty())
        return {};
    // The owner comes first, then one line for each sender: address bytes 01 ab with id 7 give
    // "01ab 7".
    QStringList lines{_owner};
    for (auto it = _idBySender.cbegin(); it != _idBySender.cend(); ++it)
        lines.append(QString::fromLatin1(it.key().toHex()) + QLatin1Char(' ') + QString::number(it.value()));
    return lines.join(QLatin1Char('\n'));
}

void DBusNotifier::restoreShownState(const QString& state)
{
    const QStringList lines = state.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return;
    const QString owner = _currentOwner();
    // Another service gives its own ids to other programs' notifications.
    if (owner.isEmpty() || owner != lines.first())
        return;
    _owner = owner;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList parts = lines.at(i).split(QLatin1Char(' '));
        bool ok = false;
        const uint id = parts.size() == 2 ? parts.at(1).toUInt(&ok) : 0;
        const QByteArray sender = parts.size() == 2 ? QByteArray::fromHex(parts.at(0).toLatin1()) : QByteArray();
        // A line that does not have two parts, or whose id is no number or 0, is skipped. Of
        // repeated senders or ids the first wins: "01ab 7" followed by "01ab 9" keeps 7.
        if (!ok || id == 0 || _senderById.contains(id) || _idBySender.contains(sender))
            continue;
        _idBySender.insert(sender, id);
        _senderById.insert(id, sender);
    }
}

void DBusNotifier::_serverChanged(const QString& newOwner)
{
    // _inFlight and _next are left alone: each call still out ends with an answer or a timeout,
    // and its handler clears them.
    ++_server;
    _capabilities.reset();
    const bool hadShown = !_senderById.isEmpty();
    _senderById.clear();
    _idBySender.clear();
    _withdrawn.clear();
    // Empty when the service has left the bus and no other took its name.
    _owner = newOwner;
    if (hadShown)
        Q_EMIT shownChanged();
}
