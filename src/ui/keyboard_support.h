#pragma once
// QML type `KeyboardSupport`: what one window does for keyboard users beyond Qt Quick Controls.
// Enter (either key) presses a focused button as Space does; when a popup closes, the focus goes
// back to the control that had it when the popup took it (Qt hands it to the window's content
// instead, often to nothing at all); and focus that would rest on nothing goes to `fallbackItem`.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>
#include <vector>

class KeyboardSupport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    // Gets the focus when it would otherwise rest on no control (the current page).
    Q_PROPERTY(QQuickItem* fallbackItem READ fallbackItem WRITE setFallbackItem NOTIFY fallbackItemChanged)

public:
    explicit KeyboardSupport(QObject* parent = nullptr);
    ~KeyboardSupport() override;

    // Whether `item` is a control that got its focus from the keyboard (its visualFocus); text
    // fields show their focus themselves and do not count.
    Q_INVOKABLE static bool showsKeyboardFocus(QQuickItem* item);
    // The corner radius of the item's background, or `fallback` when it has none.
    Q_INVOKABLE static qreal backgroundRadius(QQuickItem* item, qreal fallback);

    QQuickWindow* window() const { return _window; }
    void setWindow(QQuickWindow* window);
    QQuickItem* fallbackItem() const { return _fallback; }
    void setFallbackItem(QQuickItem* item);

Q_SIGNALS:
    void windowChanged();
    void fallbackItemChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A popup (its item) that took the focus, and what had it before with the reason it had it.
    struct Opening
    {
        QPointer<QQuickItem> popup;
        QPointer<QQuickItem> opener;
        Qt::FocusReason reason = Qt::OtherFocusReason;
    };

    void _onFocusChanged();
    void _settle();
    // Where the focus should go back to from `item`: itself, or, while it sits in a closed popup,
    // whatever had the focus before that popup took it.
    Opening _returnTarget(QQuickItem* item, Qt::FocusReason reason) const;

    QPointer<QQuickWindow> _window;
    QPointer<QQuickItem> _fallback;
    // The focus as of the last settling, and the reason it got there.
    QPointer<QQuickItem> _settled;
    Qt::FocusReason _settledReason = Qt::OtherFocusReason;
    std::vector<Opening> _openings;
    // The button an Enter press went to, which gets the matching release.
    QPointer<QQuickItem> _pressed;
    bool _settlePending = false;
    QMetaObject::Connection _focusConnection;
};
