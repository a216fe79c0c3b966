#pragma once
// Where the program's window goes and how big it is: as it was left (size, position on the
// screen it was on, maximised or not), else a size that fits the screen's free area at any
// scale, centred. Kept in the preferences whenever the window is moved, resized or closed.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

class Preferences;
class QWindow;

class WindowPlacement : public QObject
{
    Q_OBJECT

public:
    // The size a first start asks for, in logical pixels, before it is fitted to the screen.
    static constexpr int preferredWidth = 1280;
    static constexpr int preferredHeight = 720;
    static inline const QString prefGeometry = QStringLiteral("window_geometry"); // "x,y,w,h"
    static inline const QString prefMaximized = QStringLiteral("window_maximized");

    // The window's frame on a screen whose free area is `available`: `saved` made to fit and
    // moved inside (centred when it lies on no part of it); with nothing saved the preferred
    // size, fitted, centred. Never smaller than `minimum`.
    static QRect fit(const QRect& saved, const QRect& available, const QSize& minimum);

    WindowPlacement(QWindow& window, Preferences& preferences, QObject* parent = nullptr);

    // Gives the window its saved or first geometry; true when it should be shown maximised.
    bool restore();
    // Stores the window's state now (it is also stored a moment after each move or resize).
    void save();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWindow> _window;
    Preferences& _prefs;
    QTimer _saveLater;
    // The last geometry while neither maximised nor full screen: what a restart brings back.
    QRect _normal;
};
