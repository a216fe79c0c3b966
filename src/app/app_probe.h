#pragma once
// A developer's measuring probe, off unless $OSTREL_PROBE names a file: how late a 5 ms timer on
// the UI thread fires, the resident memory, when the first frame was painted and the current and
// announced floors over time, written as lines to that file for scripts/bench-e2e.sh; and the
// UI thread's slow stretches, each with the receiver and type of the event that began it, so a
// stall can be traced to its handler.

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTextStream>

class QQuickWindow;
class QTimer;
class SyncStatus;

class AppProbe : public QObject
{
    Q_OBJECT

public:
    // Starts a probe of the window when $OSTREL_PROBE is set; does nothing otherwise. The probe
    // belongs to the status it reads, so it ends with start-up's objects, before the window.
    static void startIfAsked(QQuickWindow* window, SyncStatus& status);
    // The same for a window without a sync client (a baseline window of the benchmark): its
    // samples name no floors (-1). The probe belongs to `owner`.
    static void startIfAsked(QQuickWindow* window, QObject& owner);

    // Milliseconds since the process started (from the kernel's start time of the process),
    // or since the probe's clock started where the platform does not tell.
    static double sinceProcessStartMs();
    // Resident memory of this process in KiB, -1 where the platform does not tell.
    static qint64 residentKiB();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppProbe(QQuickWindow* window, QObject& owner, SyncStatus* status, const QString& path);
    void _endStretch();
    void _tick();
    void _sample(double at);

    QFile _file;
    QTextStream _out;
    QPointer<SyncStatus> _status;
    QTimer* _timer = nullptr;
    QElapsedTimer _clock;
    double _offsetMs = 0; // process age when _clock started
    double _dueMs = 0;    // when the timer should fire next, on _clock
    double _nextSampleMs = 0;
    // The stretch of UI-thread work since the last event began (-1: the thread is asleep).
    double _stretchStartMs = -1;
    const char* _stretchReceiver = "";
    int _stretchType = 0;
};
