/*
 * Runs a separate dbus-daemon from a configuration written into a temporary folder, and opens
 * named connections to it. The socket, the configuration and the service files share that folder.
 * start must succeed before connect is used, because it reads the address that connect needs. stop
 * closes the connections handed out and then ends the process; the destructor calls it too.
 */
#include "support/private_bus.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>

namespace {

// The daemon splits an Exec line into words as a shell does; quoting keeps a path such as /opt/my
// app/run in one piece.
QString quoted(const QString& argument) { return QLatin1Char('\'') + argument + QLatin1Char('\''); }
} // namespace

PrivateBus::~PrivateBus() { stop(); }

bool PrivateBus::addStartableService(const QString& service, const QString& program, const QStringList& arguments)
{
    // A single quote cannot be escaped inside single quotes, so such a program or argument is
    // refused before anything is written.
    if (!_dir.isValid() || program.contains(QLatin1Char('\''))
        || std::any_of(arguments.begin(), arguments.end(),
                       [](const QString& a) { return a.contains(QLatin1Char('\'')); }))
        return false;
    QDir(_dir.path()).mkpath(QStringLiteral("services"));
    QStringList exec{quoted(program)};
    for (const QString& a : arguments)
        exec << quoted(a);
    QFile file(_dir.filePath(QStringLiteral("services/%1.service").arg(service)));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(
        QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(service, exec.join(QLatin1Char(' '))).toUtf8());
    return true;
}

bool PrivateBus::start(QString* error)
{
    // Gives false every time, so a failing step can store its reason and return in one statement.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return fail(QStringLiteral("dbus-daemon is not installed (Debian package dbus-daemon)"));
    // Made even when no service was added, since the configuration below names this folder.
    QDir(_dir.path()).mkpath(QStringLiteral("services"));
    // A session bus like the desktop's, but it can start nothing installed on this machine: a
    // notification server of the developer's desktop must never answer a test.
    const QString config =
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>session</type>\n"
                       "  <listen>unix:path=%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <servicedir>%2</servicedir>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
            .arg(_dir.filePath(QStringLiteral("bus")).toHtmlEscaped(),
                 _dir.filePath(QStringLiteral("services")).toHtmlEscaped());
    QFile file(_dir.filePath(QStringLiteral("bus.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) != config.toUtf8().size())
        return fail(QStringLiteral("cannot write the bus configuration"));
    // Closing flushes what QFile still buffers; the daemon must find the complete text when it
    // starts.
    file.close();

    _daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Without forking the daemon remains the child that stop can end, and its standard output
    // carries the address read below.
    _daemon.start(daemon,
                  {QStringLiteral("--config-file=") + file.fileName(), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!_daemon.waitForStarted(5000))
        return fail(QStringLiteral("dbus-daemon did not start: ") + _daemon.errorString());
    // Waits for a full line, as the address may arrive in pieces; the 5 seconds apply to each
    // wait, not to the whole loop. On failure the daemon is stopped, so none is left running.
    while (!_daemon.canReadLine()) {
        if (!_daemon.waitForReadyRead(5000)) {
            stop();
            return fail(QStringLiteral("dbus-daemon printed no address"));
        }
    }
    _address = QString::fromUtf8(_daemon.readLine()).trimmed();
    return !_address.isEmpty() || fail(QStringLiteral("dbus-daemon printed an empty address"));
}

void PrivateBus::stop()
{
    // Qt keeps connections by name for the whole process, so one left open would be handed out
    // again, dead, to a later connect with the same name.
    for (const QString& name : std::as_const(_connections))
        QDBusConnection::disconnectFromBus(name);
    _connections.clear();
    if (_daemon.state() == QProcess::NotRunning)
        return;
    // Asks politely first and kills only after 5 seconds without an exit.
    _daemon.terminate();
    if (!_daemon.waitForFinished(5000)) {
        _daemon.kill();
        _daemon.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::connect(const QString& name)
{
    // Remembered so that stop can close it. Names must differ across the process, because Qt
    // returns the existing connection for a name already in use.
    _connections.append(name);
    return QDBusConnection::connectToBus(_address, name);
}
