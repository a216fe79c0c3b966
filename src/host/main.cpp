// Owns the process and the one window; everything inside the window lives in data/app.
#include "app/app_entry.h"

#include <QDir>
#include <QApplication>
#include <QLibrary>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>

#ifdef Q_OS_WIN
#include "host/host_win.h"
#include <QAbstractNativeEventFilter>

namespace {
// Follows the user's light/dark setting in the title bar while the program runs.
class TitleBarThemeFilter final : public QAbstractNativeEventFilter {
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

int fail()
{
    std::fputs(kFailureText, stderr);
    std::fflush(stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    HostWin::attachConsole();
#endif
    QApplication application(argc, argv);
    // The desktop entry's name: docks group the window under the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.ostrel.Ostrel"));

    // The application library sits in data/ beside the executable, never on the search path.
    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/app")));
    if (!library.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return fail();
    }
    auto start = reinterpret_cast<OstrelAppStartFn>(library.resolve("ostrel_app_start"));
    auto stop = reinterpret_cast<OstrelAppStopFn>(library.resolve("ostrel_app_stop"));
    if (!start || !stop) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return fail();
    }

    int code = 0;
    {
        QQuickWindow window;
        window.setTitle(QStringLiteral("ostrel"));
        // Logical pixels: Qt's high-DPI scaling turns them into the monitor's physical size.
        window.setGeometry(10, 10, 1280, 720);
#ifdef Q_OS_WIN
        HostWin::applyTitleBarTheme(reinterpret_cast<void*>(window.winId()));
        TitleBarThemeFilter themeFilter(&window);
        application.installNativeEventFilter(&themeFilter);
#endif
        const int started = start(&window, argc, argv);
        if (started == OSTREL_APP_HANDED_OVER) {
            stop();
            return 0;
        }
        if (started != 0) {
            stop();
            return fail();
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
