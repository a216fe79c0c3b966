#pragma once
// Message notifications through the desktop's notification service on the session bus: the one
// interface every Linux desktop offers, where many have no tray. Nothing here waits for the
// service: every call is asynchronous, and a notification the service refuses or never answers
// comes back through failed() so that the caller can show it another way. Linux only; lives on
// the UI thread.

#include "core/state/notifier.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDBusServiceWatcher;

class DBusNotifier : public QObject
{
    Q_OBJECT

public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
    // The program's desktop entry, and the name of its icon in the icon theme.
    static inline const QString desktopEntry = QStringLiteral("example.ostrel.Ostrel");
    // The action a click on the notification itself invokes.
    static inline const QString defaultAction = QStringLiteral("default");
    // The sound of the freedesktop sound theme for an arrived instant message.
    static inline const QString messageSound = QStringLiteral("message-new-instant");
    // How long the service (or the bus starting it) may take before the notification goes
    // elsewhere.
    static constexpr int callTimeoutMs = 5000;

    // `appName` is the name the service shows as the sender of the notifications.
    DBusNotifier(const QDBusConnection& bus, const QString& appName, QObject* parent = nullptr);
    ~DBusNotifier() override;

    // The bus has a notification service, running or one the bus starts on the first call.
    bool available() const;
    // Hands `notification` to the service; false when there is none and nothing was sent. When
    // the service then refuses it or does not answer in time, failed() gives it back.
    bool notify(const DesktopNotification& notification);

    // What the service gets as the icon for the contact's icon index: a file URI or an icon
    // name. Without a source, or when it gives nothing, the program's own icon.
    void setIconSource(std::function<QString(int)> source) { _iconSource = std::move(source); }
    // The label of the click action, for the services that show actions as buttons.
    void setOpenLabel(const QString& label) { _openLabel = label; }

    // 0 low, 1 normal, 2 critical: how insistently the desktop presents each kind.
    static quint8 urgencyFor(NotificationKind kind);

    // Takes the notification of `senderAddress` off the screen (its chat was read); one still on
    // its way is taken off once the service has given its id.
    void withdraw(const QByteArray& senderAddress);

    // The notifications on screen as text to keep for the next run: the service keeps them when
    // the program ends, and only this says which of its ids are ours. The ids are bound to the
    // service's connection on the bus, which never comes back once that service is gone.
    QString shownState() const;
    // What shownState() gave in an earlier run; ids of another service are dropped.
    void restoreShownState(const QString& state);

Q_SIGNALS:
    // The service took `notification`; `playsSound` says whether it plays the sound it was asked
    // for (otherwise the caller makes its own).
    void delivered(const DesktopNotification& notification, bool playsSound);
    // The service refused `notification` or did not answer.
    void failed(const DesktopNotification& notification);
    // The set of notifications on screen changed (shownState() tells which).
    void shownChanged();
    // A notification of this sender was clicked (empty: one that named no sender).
    void clicked(const QByteArray& senderAddress);

private Q_SLOTS:
    void _onActionInvoked(uint id, const QString& action);
    void _onNotificationClosed(uint id, uint reason);

private:
    void _askCapabilities();
    void _send(const DesktopNotification& notification);
    void _forget(uint id);
    void _serverChanged(const QString& newOwner);
    void _close(uint id);
    QString _currentOwner();

    QDBusConnection _bus;
    QString _appName;
    QDBusServiceWatcher* _watcher = nullptr;
    std::function<QString(int)> _iconSource;
    QString _openLabel;
    // What the running service can do; none until it has said so.
    std::optional<QStringList> _capabilities;
    bool _askingCapabilities = false;
    // Notifications that wait for the capabilities: the text depends on them.
    QList<DesktopNotification> _waiting;
    // One notification per sender: a new message replaces that sender's previous notification,
    // so these stay as small as the contacts list. The ids are the service's.
    QHash<uint, QByteArray> _senderById;
    QHash<QByteArray, uint> _idBySender;
    // While a sender's notification is on its way its id is unknown; the newest one after it
    // waits here and then replaces it, so a burst of messages ends as one notification.
    QSet<QByteArray> _inFlight;
    QHash<QByteArray, DesktopNotification> _next;
    // Senders whose chat was read while their notification was on its way.
    QSet<QByteArray> _withdrawn;
    // The unique bus name of the service the ids belong to; empty until known.
    QString _owner;
    // Counts the servers seen: an answer from an earlier one says nothing about the current one.
    quint64 _server = 0;
};
