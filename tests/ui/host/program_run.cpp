/*
 * Drives one child process through QProcess and looks at its window by running xdotool as a
 * second, short-lived process. The waits poll in short steps against a deadline and give up early
 * once the child has ended. Output is gathered into two byte buffers that keep everything since
 * the start, so a text can be searched for repeatedly.
 */
#include "program_run.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTest>
#include <QStandardPaths>
#include <optional>

namespace {

// Runs xdotool to its end; its standard output, or none when it failed.
std::optional<QString> xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished();
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace

ProgramRun::ProgramRun(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    _process.setProcessEnvironment(environment);
    _process.start(program, arguments);
    _process.waitForStarted(10000);
}

ProgramRun::~ProgramRun()
{
    if (running()) {
        _process.kill();
        _process.waitForFinished(10000);
    }
}

bool ProgramRun::canWatchWindows()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY")
        && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

void ProgramRun::useOffscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QString ProgramRun::waitForVisibleWindow(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    const QString pid = QString::number(_process.processId());
    while (running() && !deadline.hasExpired()) {
        const auto found =
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid});
        // The search prints one window id per line; the first is taken.
        if (found && !found->trimmed().isEmpty())
            return found->split(QLatin1Char('\n'), Qt::SkipEmptyParts).constFirst();
        // The pause between two searches, cut short when the process ends.
        _process.waitForFinished(100);
    }
    return {};
}

bool ProgramRun::typeKeys(const QString& keys)
{
    return xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}).has_value();
}

QString ProgramRun::copyText()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Emptied first, so that text found below was not left from an earlier copy.
    clipboard->clear();
    if (!typeKeys(QStringLiteral("ctrl+c")))
        return {};
    const QDeadlineTimer deadline(10000);
    // The wait must run the event loop, since the clipboard's new content is announced through
    // events.
    while (clipboard->text().isEmpty() && !deadline.hasExpired())
        QTest::qWait(50);
    return clipboard->text();
}

bool ProgramRun::waitForError(const QString& text, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Collected before the running check, so a text written just before the process ended
        // still counts.
        _collect();
        if (QString::fromUtf8(_err).contains(text))
            return true;
        if (!running())
            return false;
        // This watches standard output, the default read channel; the 100 ms limit brings the loop
        // back to standard error regardless.
        _process.waitForReadyRead(100);
    }
    return false;
}

bool ProgramRun::waitForExit(int timeoutMs)
{
    // QProcess also returns false from this wait when the process has already ended, hence the
    // running check first.
    if (running() && !_process.waitForFinished(timeoutMs))
        return false;
    _collect();
    return true;
}

void ProgramRun::terminate()
{
    if (!running())
        return;
    _process.terminate();
    if (!_process.waitForFinished(10000)) {
        _process.kill();
        _process.waitForFinished(10000);
    }
    _collect();
}

QString ProgramRun::out()
{
    _collect();
    return QString::fromUtf8(_out);
}

QString ProgramRun::err()
{
    _collect();
    return QString::fromUtf8(_err);
}

void ProgramRun::_collect()
{
    // Reading empties QProcess's own buffers, so the bytes are appended here. They are decoded
    // only as a whole, as a read may end inside a UTF-8 character.
    _out += _process.readAllStandardOutput();
    _err += _process.readAllStandardError();
}
