// A stand-in for data/app: reports what the host handed it, then either fails to start (saying
// why, or not) or draws one frame and closes the window, so the host's start, show and exit
// paths can be observed.
#include "app/app_entry.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>

extern "C" int ostrel_app_start(QQuickWindow* window, int argc, char** argv)
{
    std::printf("title=%s\n", qPrintable(window->title()));
    const QRect g = window->geometry();
    std::printf("geometry=%d,%d,%d,%d\n", g.x(), g.y(), g.width(), g.height());
    std::printf("visible-at-start=%d\n", window->isVisible() ? 1 : 0);
    std::printf("argc=%d last=%s\n", argc, argc > 0 ? argv[argc - 1] : "");
    std::fflush(stdout);
    if (STAND_IN_FAILS)
        return 1;
    window->setColor(Qt::darkBlue);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window] {
            std::printf("first-frame visible=%d\n", window->isVisible() ? 1 : 0);
            std::fflush(stdout);
            QTimer::singleShot(50, window, [window] {
                std::printf("opacity-after-frame=%.1f\n", window->opacity());
                std::fflush(stdout);
                window->close();
            });
        },
        Qt::SingleShotConnection);
    return 0;
}

#if STAND_IN_FAILS && STAND_IN_SAYS_WHY
extern "C" const char* ostrel_app_failure() { return STAND_IN_FAILURE_TEXT; }
#endif

extern "C" void ostrel_app_stop()
{
    std::printf("stopped\n");
    std::fflush(stdout);
}
