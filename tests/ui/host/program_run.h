#pragma once
// Runs a program of ours as a user would start it and watches it: what it writes, whether it
// ends, and its window on the test run's X display (found by the process id through xdotool,
// which also types keys into it the way the keyboard would).

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class ProgramRun
{
public:
    ProgramRun(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);
    // Stops the process if it still runs (its own pid only).
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Whether windows can be looked for: an X display is set and xdotool is installed.
    static bool canWatchWindows();
    // For a test's main, before its QGuiApplication: without a display the test still runs, on
    // the offscreen platform, and so do the programs it starts.
    static void useOffscreenWithoutDisplay();

    // The X id of a window of the process that is mapped and visible, once there is one; empty
    // when the process ends first or none appears within `timeoutMs`.
    QString waitForVisibleWindow(int timeoutMs);
    // Types `keys` (xdotool's names, "ctrl+c", "Escape") into the window that has the focus.
    bool typeKeys(const QString& keys);
    // What the focused window puts on the clipboard for the copy key; empty when nothing came.
    // Needs the test's QGuiApplication on the same display.
    QString copyText();

    // Waits until the standard error holds `text`; false when the process ends first or at the
    // time-out.
    bool waitForError(const QString& text, int timeoutMs);
    // Waits for the end; false at the time-out (the process is then still running).
    bool waitForExit(int timeoutMs);
    // Asks the process to end (SIGTERM) and waits for it.
    void terminate();

    bool running() const { return _process.state() != QProcess::NotRunning; }
    bool crashed() const { return _process.exitStatus() != QProcess::NormalExit; }
    int exitCode() const { return _process.exitCode(); }
    QString out();
    QString err();

private:
    void _collect();

    QProcess _process;
    QByteArray _out;
    QByteArray _err;
};
