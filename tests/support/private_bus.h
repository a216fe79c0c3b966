#pragma once
// A session bus of the test's own, so that no test reaches the user's desktop: a dbus-daemon with
// a configuration written here (only the services a test declares can be started on it), stopped
// by its process id when the test is done.

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PrivateBus
{
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Declares `service` as startable by the bus: `program` with `arguments` runs when a call for
    // it comes and nobody owns the name. Before start().
    bool addStartableService(const QString& service, const QString& program, const QStringList& arguments);
    // Starts the daemon; false (with the reason in `error`) when it did not come up.
    bool start(QString* error = nullptr);
    // Stops the daemon this object started; its connections break.
    void stop();

    QString address() const { return _address; }
    qint64 processId() const { return _daemon.processId(); }
    // A connection of its own to this bus, under `name` (unique in the process).
    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir _dir;
    QProcess _daemon;
    QString _address;
    QStringList _connections;
};
