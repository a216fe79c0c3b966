#include "keyboard_support.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <algorithm>
#include <utility>

namespace {

// The item of the popup that `item` sits in, or null outside every popup.
QQuickItem* popupItemOf(QQuickItem* item)
{
    for (QQuickItem* p = item; p; p = p->parentItem()) {
        if (p->inherits("QQuickPopupItem"))
            return p;
    }
    return nullptr;
}

// A popup is open from the end of its enter transition to the start of its exit transition; the
// focus leaves it when that starts.
bool isOpen(const QQuickItem* popupItem)
{
    const QObject* popup = popupItem ? popupItem->parent() : nullptr;
    return popupItem && popupItem->isVisible() && popup && popup->property("opened").toBool();
}

bool isButton(const QQuickItem* item) { return item && item->inherits("QQuickAbstractButton"); }

bool canTakeFocus(const QQuickItem* item) { return item && item->isVisible() && item->isEnabled() && item->window(); }

// The reason a control last got the focus; other items do not keep one.
Qt::FocusReason focusReasonOf(const QQuickItem* item)
{
    const QVariant reason = item ? item->property("focusReason") : QVariant();
    return reason.isValid() ? static_cast<Qt::FocusReason>(reason.toInt()) : Qt::OtherFocusReason;
}

} // namespace

// Controls and text fields are private classes of Qt Quick; their properties are what these
// two read.
bool KeyboardSupport::showsKeyboardFocus(QQuickItem* item)
{
    return item && item->property("visualFocus").toBool() && item->metaObject()->indexOfProperty("cursorPosition") < 0;
}

qreal KeyboardSupport::backgroundRadius(QQuickItem* item, qreal fallback)
{
    const auto* background = item ? item->property("background").value<QQuickItem*>() : nullptr;
    const QVariant radius = background ? background->property("radius") : QVariant();
    return radius.isValid() ? radius.toReal() : fallback;
}

KeyboardSupport::KeyboardSupport(QObject* parent) : QObject(parent) {}

KeyboardSupport::~KeyboardSupport()
{
    if (_window)
        _window->removeEventFilter(this);
}

void KeyboardSupport::setWindow(QQuickWindow* window)
{
    if (window == _window)
        return;
    if (_window) {
        _window->removeEventFilter(this);
        disconnect(_focusConnection);
    }
    _window = window;
    _openings.clear();
    _settled = nullptr;
    if (_window) {
        _window->installEventFilter(this);
        _focusConnection =
            connect(_window, &QQuickWindow::activeFocusItemChanged, this, &KeyboardSupport::_onFocusChanged);
        _settled = _window->activeFocusItem();
    }
    Q_EMIT windowChanged();
}

void KeyboardSupport::setFallbackItem(QQuickItem* item)
{
    if (item == _fallback)
        return;
    _fallback = item;
    Q_EMIT fallbackItemChanged();
}

bool KeyboardSupport::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _window || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;

    if (event->type() == QEvent::KeyPress) {
        QQuickItem* focus = _window->activeFocusItem();
        if (!isButton(focus) || !focus->isEnabled())
            return false;
        // Held down, Enter presses once, as Space does.
        if (!key->isAutoRepeat() && !_pressed) {
            _pressed = focus;
            QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(focus, &space);
        }
        return true;
    }
    if (!_pressed)
        return false;
    if (key->isAutoRepeat())
        return true;
    const QPointer<QQuickItem> button = std::exchange(_pressed, nullptr);
    QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    if (button)
        QCoreApplication::sendEvent(button, &space);
    return true;
}

void KeyboardSupport::_onFocusChanged()
{
    // Popups move the focus in several steps while they open and close; look once they are done.
    if (_settlePending)
        return;
    _settlePending = true;
    QMetaObject::invokeMethod(this, &KeyboardSupport::_settle, Qt::QueuedConnection);
}

KeyboardSupport::Opening KeyboardSupport::_returnTarget(QQuickItem* item, Qt::FocusReason reason) const
{
    Opening target{nullptr, item, reason};
    // Each step leaves one closing popup; the bound only guards against a cycle.
    for (size_t step = 0; step <= _openings.size() && target.opener; ++step) {
        QQuickItem* popup = popupItemOf(target.opener);
        if (!popup || isOpen(popup))
            return target;
        const auto it =
            std::find_if(_openings.begin(), _openings.end(), [popup](const Opening& o) { return o.popup == popup; });
        if (it == _openings.end())
            return {};
        target = {nullptr, it->opener, it->reason};
    }
    return target.opener && !popupItemOf(target.opener) ? target : Opening{};
}

void KeyboardSupport::_settle()
{
    _settlePending = false;
    if (!_window)
        return;
    QQuickItem* now = _window->activeFocusItem();
    QQuickItem* popupNow = popupItemOf(now);
    QQuickItem* popupBefore = popupItemOf(_settled);

    if (popupNow && popupNow->isVisible()) {
        // A popup that takes the focus remembers where it came from (through popups that closed
        // on the way, as when one dialog opens the next).
        const bool known = std::any_of(_openings.begin(), _openings.end(),
                                       [popupNow](const Opening& o) { return o.popup == popupNow; });
        if (!known) {
            const Opening from = _returnTarget(_settled, _settledReason);
            if (from.opener)
                _openings.push_back({popupNow, from.opener, from.reason});
        }
    } else if (popupBefore && !isOpen(popupBefore)) {
        // The focus left a closing popup (it goes at the start of the exit transition): back to
        // where it was before the popup took it.
        const Opening back = _returnTarget(_settled, _settledReason);
        if (back.opener && back.opener != now && canTakeFocus(back.opener)) {
            back.opener->forceActiveFocus(back.reason);
            now = _window->activeFocusItem();
        } else if (back.opener && back.opener == now && focusReasonOf(now) != back.reason) {
            // Qt put the focus back itself, but as a popup's: a control reached from the keyboard
            // would no longer show its focus.
            now->setProperty("focusReason", static_cast<int>(back.reason));
        }
    }
    if ((!now || now == _window->contentItem()) && canTakeFocus(_fallback)) {
        _fallback->forceActiveFocus(Qt::OtherFocusReason);
        now = _window->activeFocusItem();
    }

    _openings.erase(
        std::remove_if(_openings.begin(), _openings.end(),
                       [popupNow](const Opening& o) { return !o.popup || (o.popup != popupNow && !isOpen(o.popup)); }),
        _openings.end());
    _settled = now;
    _settledReason = focusReasonOf(now);
}
