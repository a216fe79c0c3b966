#pragma once
// A desktop notification server for tests, on a bus the test owns: it records every Notify call,
// answers with ids as a real server does (a replaced notification keeps its id), and lets the test
// click or close a notification, refuse calls, or offer other capabilities.

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class FakeNotificationService
    : public QObject
    , protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0; // what the server answered
    };

    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");

    QList<Call> calls;
    // The ids CloseNotification was called with, in order.
    QList<uint> closeCalls;
    // Ids on screen: shown, neither replaced away nor closed.
    QSet<uint> open;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions"),
                             QStringLiteral("sound")};
    bool refuseNotify = false;
    bool refuseCapabilities = false;

    // Exports this object and takes the service name on `bus`.
    bool registerOn(const QDBusConnection& bus);
    // Gives the name and the object up again: the bus has no notification service then.
    void unregister();

    void click(uint id, const QString& action = QStringLiteral("default")) { Q_EMIT ActionInvoked(id, action); }
    void closeByUser(uint id);

public Q_SLOTS:
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& spec_version);
    void CloseNotification(uint id);

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& action_key);

private:
    QDBusConnection _bus{QString()};
    uint _lastId = 0;
};
