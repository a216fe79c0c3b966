/*
 * Puts a window where it stood last time and keeps that place in the preferences. restore() reads
 * the stored text, picks a screen, lets fit() adjust the rectangle to that screen's free area and
 * applies it, leaving the maximising to its caller. From construction on, an event filter watches
 * the window: moves, resizes and state changes start a timer that ends in save(), while closing or
 * hiding saves at once. _normal links the two halves, holding the last ordinary geometry so that a
 * maximised window still has one to store.
 */
#include "window_placement.h"
#include "log_ui.h"

#include "core/platform/preferences.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QStringList>
#include <QWindow>
#include <algorithm>
#include <exception>

namespace {

// Anything but four integers gives a null rectangle, which callers detect with isValid().
// "10,20,300,200" passes, and a zero or negative width parses but is not valid either.
QRect parseRect(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return {};
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return {};
    }
    return QRect(values[0], values[1], values[2], values[3]);
}

QString rectText(const QRect& r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

QRect WindowPlacement::fit(const QRect& saved, const QRect& available, const QSize& minimum)
{
    if (!available.isValid())
        return saved.isValid() ? saved : QRect(0, 0, preferredWidth, preferredHeight);
    // Room for the window's frame and a little air on a screen only just big enough.
    const int maxWidth = std::max(minimum.width(), available.width() * 95 / 100);
    const int maxHeight = std::max(minimum.height(), available.height() * 95 / 100);
    const bool usable = saved.isValid() && saved.intersects(available);
    QSize size = saved.isValid() ? saved.size() : QSize(preferredWidth, preferredHeight);
    // The minimum is applied last, so it wins over a smaller saved size.
    size = size.boundedTo(QSize(maxWidth, maxHeight)).expandedTo(minimum);
    if (!usable) {
        QRect centred(QPoint(0, 0), size);
        centred.moveCenter(available.center());
        return centred;
    }
    // Moved inside the free area: a window half off the screen (a monitor unplugged, another
    // scale) comes back whole.
    QRect placed(saved.topLeft(), size);
    // right() is left + width - 1, hence the + 1: on an area 0 to 1919, a 1280 wide window may
    // start at 640 at most. The inner max keeps clamp's bounds in order when the window is wider
    // than the area.
    placed.moveLeft(
        std::clamp(placed.left(), available.left(), std::max(available.left(), available.right() - size.width() + 1)));
    placed.moveTop(
        std::clamp(placed.top(), available.top(), std::max(available.top(), available.bottom() - size.height() + 1)));
    return placed;
}

WindowPlacement::WindowPlacement(QWindow& window, Preferences& preferences, QObject* parent)
    : QObject(parent),
      _window(&window),
      _prefs(preferences)
{
    // Each further event restarts the 500 ms, so a drag ends in one write.
    _saveLater.setSingleShot(true);
    _saveLater.setInterval(500);
    connect(&_saveLater, &QTimer::timeout, this, &WindowPlacement::save);
    window.installEventFilter(this);
}

bool WindowPlacement::restore()
{
    if (!_window)
        return false;
    QRect saved;
    bool maximized = false;
    try {
        saved = parseRect(_prefs.getString(prefGeometry));
        maximized = _prefs.getInt(prefMaximized, 0) != 0;
    } catch (const std::exception& error) {
        qCWarning(lcUi) << "the window's last place cannot be read:" << error.what();
    }
    QScreen* screen = saved.isValid() ? QGuiApplication::screenAt(saved.center()) : nullptr;
    if (!screen)
        screen = _window->screen() ? _window->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // A window without a minimum reports 0x0, so at least one pixel is asked for.
    const QSize minimum = _window->minimumSize().expandedTo(QSize(1, 1));
    _normal = fit(saved, available, minimum);
    if (screen)
        _window->setScreen(screen);
    _window->setGeometry(_normal);
    return maximized;
}

void WindowPlacement::save()
{
    if (!_window)
        return;
    const Qt::WindowStates states = _window->windowStates();
    const bool maximized = states & (Qt::WindowMaximized | Qt::WindowFullScreen);
    // In the other states geometry() is not the ordinary one, so the earlier _normal stays.
    if (!maximized && !(states & Qt::WindowMinimized) && _window->isVisible())
        _normal = _window->geometry();
    try {
        if (_normal.isValid())
            _prefs.setString(prefGeometry, rectText(_normal));
        _prefs.setInt(prefMaximized, maximized ? 1 : 0);
    } catch (const std::exception& error) {
        qCWarning(lcUi) << "the window's place is not kept:" << error.what();
    }
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            _saveLater.start();
            break;
        case QEvent::Close:
        case QEvent::Hide:
            save();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
