// The baseline window of scripts/bench-e2e.sh: a minimal Material window the size of the program's,
// one label in it, with the same probe ($OSTREL_PROBE) as the program, so its first frame, its
// UI-thread stall and its memory are measured the same way in the same environment.

#include "app/app_probe.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls.Material
ApplicationWindow {
    width: 1280
    height: 720
    visible: true
    title: "baseline"
    Label { anchors.centerIn: parent; text: "A minimal Material window" }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    AppProbe::startIfAsked(window, app);
    return app.exec();
}
