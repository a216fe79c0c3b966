#include "app/app_probe.h"

#include "core/state/sync_status.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QQuickWindow>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

constexpr int tickMs = 5;
constexpr double sampleEveryMs = 50;
// UI-thread stretches at least this long are written out.
constexpr double slowStretchMs = 16;

#ifdef Q_OS_LINUX
// One small /proc file read without Qt's buffering: the probe runs every 5 ms.
QByteArray readProcFile(const char* path)
{
    char buffer[1024];
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, qsizetype(n)) : QByteArray();
}
#endif

} // namespace

void AppProbe::startIfAsked(QQuickWindow* window, SyncStatus& status)
{
    const QString path = qEnvironmentVariable("OSTREL_PROBE");
    if (path.isEmpty() || !window)
        return;
    new AppProbe(window, status, &status, path);
}

void AppProbe::startIfAsked(QQuickWindow* window, QObject& owner)
{
    const QString path = qEnvironmentVariable("OSTREL_PROBE");
    if (path.isEmpty() || !window)
        return;
    new AppProbe(window, owner, nullptr, path);
}

double AppProbe::sinceProcessStartMs()
{
#ifdef Q_OS_LINUX
    // Field 22 of /proc/self/stat is the start time in clock ticks since boot; the command name
    // (field 2) may hold spaces, so counting starts after its closing parenthesis.
    const QByteArray stat = readProcFile("/proc/self/stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close > 0) {
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        bool ok = false;
        const double ticks = fields.size() > 19 ? fields.at(19).toDouble(&ok) : 0;
        timespec now{};
        if (ok && ::clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
            const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
            return nowMs - ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
        }
    }
#endif
    return 0;
}

qint64 AppProbe::residentKiB()
{
#ifdef Q_OS_LINUX
    const QList<QByteArray> fields = readProcFile("/proc/self/statm").split(' ');
    bool ok = false;
    const qint64 pages = fields.size() > 1 ? fields.at(1).toLongLong(&ok) : 0;
    if (ok)
        return pages * ::sysconf(_SC_PAGESIZE) / 1024;
#endif
    return -1;
}

AppProbe::AppProbe(QQuickWindow* window, QObject& owner, SyncStatus* status, const QString& path)
    : QObject(&owner),
      _file(path),
      _status(status)
{
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        qWarning("OSTREL_PROBE: cannot write %s", qPrintable(path));
        deleteLater();
        return;
    }
    _out.setDevice(&_file);
    _out.setRealNumberNotation(QTextStream::FixedNotation);
    _out.setRealNumberPrecision(3);
    _clock.start();
    _offsetMs = sinceProcessStartMs();
    // Times on every line are milliseconds since the process started.
    _out << "start " << QDateTime::currentMSecsSinceEpoch() << ' ' << _offsetMs << '\n';
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            _out << "frame " << _offsetMs + double(_clock.nsecsElapsed()) / 1e6 << '\n';
            _out.flush();
        },
        Qt::SingleShotConnection);
    _timer = new QTimer(this);
    _timer->setTimerType(Qt::PreciseTimer);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &AppProbe::_tick);
    // Every event of the UI thread passes here first; a stretch ends when the next one begins or
    // when the thread goes to sleep.
    QCoreApplication::instance()->installEventFilter(this);
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            _endStretch();
            _stretchStartMs = -1;
        });
    // The sync engine may have started before the window: the first sample tells how far it got.
    _sample(_offsetMs);
    _nextSampleMs = sampleEveryMs;
    _dueMs = double(_clock.nsecsElapsed()) / 1e6 + tickMs;
    _timer->start(tickMs);
}

void AppProbe::_tick()
{
    const double now = double(_clock.nsecsElapsed()) / 1e6;
    _out << "late " << _offsetMs + now << ' ' << qMax(0.0, now - _dueMs) << '\n';
    if (now >= _nextSampleMs) {
        _sample(_offsetMs + now);
        _nextSampleMs = now + sampleEveryMs;
    }
    // Armed anew from now, so one long stall counts once rather than as a burst of overdue ticks.
    _dueMs = now + tickMs;
    _timer->start(tickMs);
}

bool AppProbe::eventFilter(QObject* watched, QEvent* event)
{
    _endStretch();
    _stretchStartMs = double(_clock.nsecsElapsed()) / 1e6;
    _stretchReceiver = watched ? watched->metaObject()->className() : "";
    _stretchType = int(event->type());
    return false;
}

void AppProbe::_endStretch()
{
    if (_stretchStartMs < 0)
        return;
    const double now = double(_clock.nsecsElapsed()) / 1e6;
    if (now - _stretchStartMs >= slowStretchMs)
        _out << "slow " << _offsetMs + _stretchStartMs << ' ' << now - _stretchStartMs << ' ' << _stretchReceiver << ' '
             << _stretchType << '\n';
}

void AppProbe::_sample(double at)
{
    const qint64 current = _status ? _status->currentFloor() : -1;
    const qint64 announced = _status ? _status->announcedFloor() : -1;
    _out << "sample " << at << ' ' << residentKiB() << ' ' << current << ' ' << announced << '\n';
    _out.flush();
}
