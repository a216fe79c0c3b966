// Owns the process and the one window; everything inside the window lives in data/app.
#include "app/app_entry.h"
#include "host/quit_on_signal.h"
#ifdef Q_OS_LINUX
#include "host/wayland_seat.h"
#endif

#include <cstdlib>
#include <QDir>
#include <QApplication>
#include <QClipboard>
#include <QLibrary>
#include <QMessageBox>
#include <QQuickWindow>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <cstdio>

#ifdef Q_OS_WIN
#include "host/host_win.h"
#include <QAbstractNativeEventFilter>

namespace {
// Follows the user's light/dark setting in the title bar while the program runs.
class TitleBarThemeFilter final : public QAbstractNativeEventFilter
{
public:
    explicit TitleBarThemeFilter(QWindow* window) : _window(window) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType == "windows_generic_MSG")
            HostWin::handleNativeMessage(reinterpret_cast<void*>(_window->winId()), message);
        return false;
    }

private:
    QWindow* _window;
};
} // namespace
#endif

namespace {

constexpr char kFailureText[] = "Failed to create view controller.\n";

// Says what failed and where in a window of its own (and on stderr), so a start that fails is
// never silent for someone who started the program from a menu. Returns the exit code once the
// window is closed.
int fail(const QString& details)
{
    std::fputs(kFailureText, stderr);
    std::fprintf(stderr, "%s\n", qPrintable(details));
    std::fflush(stderr);
    // Without a screen (offscreen, minimal) nobody could see or close the window.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Ostrel"), details, QMessageBox::Close);
        // The paths in it are for copying into a file manager or a bug report: a part selected
        // with the mouse, or the whole text with the copy key.
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        QShortcut copyAll(QKeySequence::Copy, &box);
        QObject::connect(&copyAll, &QShortcut::activated, &box,
                         [&details] { QGuiApplication::clipboard()->setText(details); });
        box.exec();
    }
    return 1;
}

// The host's own failures come before the library's texts are at hand, so they stay English.
QString libraryFailure(const QLibrary& library, const QString& why)
{
    return QStringLiteral("Ostrel could not start: its library %1 cannot be used.\n\n%2")
        .arg(QDir::toNativeSeparators(library.fileName()), why);
}

} // namespace

int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    HostWin::attachConsole();
#endif
#ifdef Q_OS_LINUX
    WaylandSeat::avoidTextInputWithoutSeat();
#endif
    QApplication application(argc, argv);
#ifdef Q_OS_UNIX
    QuitOnSignal::install();
#endif
    // The desktop entry's name: docks group the window under the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.ostrel.Ostrel"));
    // The name the desktop and screen readers give the program. The profile and the preferences
    // are named explicitly; only the cache of notification icons follows this name.
    QGuiApplication::setApplicationName(QStringLiteral("Ostrel"));

    // The application library sits in data/ beside the executable, never on the search path.
    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/app")));
    if (!library.load())
        return fail(libraryFailure(library, library.errorString()));
    auto start = reinterpret_cast<OstrelAppStartFn>(library.resolve("ostrel_app_start"));
    auto stop = reinterpret_cast<OstrelAppStopFn>(library.resolve("ostrel_app_stop"));
    if (!start || !stop)
        return fail(
            libraryFailure(library, QStringLiteral("It lacks the entry points ostrel_app_start and ostrel_app_stop.")));
    auto failure = reinterpret_cast<OstrelAppFailureFn>(library.resolve("ostrel_app_failure"));

    int code = 0;
    {
        QQuickWindow window;
        window.setTitle(QStringLiteral("Ostrel"));
        // The library puts it where the user left it; until then a size that fits the screen.
        if (const QScreen* screen = window.screen())
            window.resize(QSize(1280, 720).boundedTo(screen->availableSize() * 9 / 10));
#ifdef Q_OS_WIN
        HostWin::applyTitleBarTheme(reinterpret_cast<void*>(window.winId()));
        TitleBarThemeFilter themeFilter(&window);
        application.installNativeEventFilter(&themeFilter);
#endif
        const int started = start(&window, argc, argv);
        if (started == OSTREL_APP_HANDED_OVER) {
            stop();
            // This start holds nothing (no database, no lock, no window shown): it ends here,
            // not through the toolkit's teardown, which was seen to hang on a loaded machine.
            std::fflush(nullptr);
            std::_Exit(0);
        }
#ifdef Q_OS_UNIX
        // Asked to end while starting (the quit came before the event loop could see it).
        if (started == 0 && QuitOnSignal::requested()) {
            stop();
            return 0;
        }
#endif
        if (started != 0) {
            const char* reported = failure ? failure() : nullptr;
            const QString details = reported ? QString::fromUtf8(reported)
                                             : QStringLiteral("Ostrel could not start.\n\nLibrary: %1")
                                                   .arg(QDir::toNativeSeparators(library.fileName()));
            stop();
            return fail(details);
        }

        // Mapped fully transparent and revealed once the first frame has been drawn, so the user
        // never sees an empty window. Where the platform cannot make windows transparent the
        // first frame simply follows the mapping at once.
        window.setOpacity(0.0);
        const auto reveal = [&window] { window.setOpacity(1.0); };
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, reveal, Qt::SingleShotConnection);
        // A platform that never reports a swapped frame must not leave the window invisible.
        QTimer::singleShot(2000, &window, reveal);
        window.show();

        code = application.exec();
        stop();
    }
    return code;
}
