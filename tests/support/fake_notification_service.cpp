/*
 * Answers desktop notification calls over D-Bus from scripted state: Notify logs the call and puts
 * its id into `open`, and both closing paths take it out and emit NotificationClosed, with reason
 * 2 for the user and 3 for a client's call.
 */
#include "support/fake_notification_service.h"

#include <QDBusError>

bool FakeNotificationService::registerOn(const QDBusConnection& bus)
{
    _bus = bus;
    // The object goes first, so a client that sees the name appear can call it at once.
    return _bus.registerObject(path, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        && _bus.registerService(service);
}

void FakeNotificationService::unregister()
{
    _bus.unregisterService(service);
    _bus.unregisterObject(path);
}

void FakeNotificationService::closeByUser(uint id)
{
    open.remove(id);
    Q_EMIT NotificationClosed(id, 2);
}

uint FakeNotificationService::Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                                     const QString& summary, const QString& body, const QStringList& actions,
                                     const QVariantMap& hints, int expire_timeout)
{
    if (refuseNotify) {
        // The caller receives this error as the reply; the 0 returned below is not sent.
        sendErrorReply(QDBusError::Failed, QStringLiteral("not now"));
        return 0;
    }
    // An id is reused only while still open: replacing 1 gives 1 again, but once 1 is closed the
    // same request gets a new number.
    const uint id = replaces_id != 0 && open.contains(replaces_id) ? replaces_id : ++_lastId;
    open.insert(id);
    calls.append({app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, id});
    return id;
}

QStringList FakeNotificationService::GetCapabilities()
{
    if (refuseCapabilities) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("not now"));
        return {};
    }
    return capabilities;
}

QString FakeNotificationService::GetServerInformation(QString& vendor, QString& version, QString& spec_version)
{
    vendor = QStringLiteral("tests");
    version = QStringLiteral("1");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("fake notification server");
}

void FakeNotificationService::CloseNotification(uint id)
{
    closeCalls.append(id);
    if (open.remove(id))
        Q_EMIT NotificationClosed(id, 3);
}
