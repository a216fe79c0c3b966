// Owns the process and the window; everything else lives in data/app.
#include "app/app_entry.h"

#include <QDir>
#include <QGuiApplication>
#include <QLibrary>
#include <QQuickWindow>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/app")));
    auto start = reinterpret_cast<OstrelAppStartFn>(library.resolve("ostrel_app_start"));
    auto stop = reinterpret_cast<OstrelAppStopFn>(library.resolve("ostrel_app_stop"));
    if (!start || !stop) {
        std::fputs("Failed to create view controller.\n", stderr);
        return 1;
    }
    int code = 0;
    {
        QQuickWindow window;
        window.setTitle(QStringLiteral("ostrel"));
        window.setGeometry(10, 10, 1280, 720);
        if (start(&window, argc, argv) != 0) {
            std::fputs("Failed to create view controller.\n", stderr);
            return 1;
        }
        window.show();
        code = application.exec();
        stop();
    }
    return code == 0 ? 0 : code;
}
