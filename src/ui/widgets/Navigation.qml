pragma Singleton
import QtQuick
import QtQuick.Controls.Material

// Pages opened on top of the main screen (chat, about, terms, ...). OstrelApp sets `stack`.
QtObject {
    property StackView stack: null

    readonly property int depth: stack ? stack.depth : 0

    // Opens a page made by `page` (a Component of the page's type, e.g. `Component { AboutScreen {} }`,
    // so that a page that no longer exists fails when the caller loads, not when it is opened)
    // with the given initial properties; returns the page item.
    function push(page: Component, properties) {
        if (!stack)
            return null
        _openers[stack.depth - 1] = { item: stack.Window.activeFocusItem, reason: _focusReason(stack.Window.activeFocusItem) }
        return stack.push(page, properties || {})
    }
    // Returns to the page below; the main screen itself is never popped.
    function pop() {
        if (stack && stack.depth > 1) {
            stack.pop()
            _refocus()
        }
    }
    function popToMain() {
        if (stack && stack.depth > 1) {
            stack.pop(null)
            _refocus()
        }
    }

    // Per page below the top one, the control that had the focus when the next page opened: it
    // gets it back when that page closes.
    property var _openers: []
    function _focusReason(item) {
        return item && item.focusReason !== undefined ? item.focusReason : Qt.OtherFocusReason
    }
    function _refocus() {
        const opener = _openers[stack.depth - 1]
        _openers.length = stack.depth - 1
        if (opener && opener.item && opener.item.visible && opener.item.enabled) {
            opener.item.forceActiveFocus(opener.reason)
            // Already back there (its focus scope kept it): as reached before, so a control
            // reached from the keyboard shows its focus again.
            if (opener.item.focusReason !== undefined)
                opener.item.focusReason = opener.reason
        } else if (stack.currentItem)
            stack.currentItem.forceActiveFocus()
    }
}
