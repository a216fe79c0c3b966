pragma Singleton
import QtQuick
import QtQuick.Controls.Material

// Pages opened on top of the main screen (chat, about, terms, ...). OstrelApp sets `stack`.
QtObject {
    property StackView stack: null

    readonly property int depth: stack ? stack.depth : 0

    // Opens the page at `url` (a .qml file of the module, e.g. "qrc:/qt/qml/Ostrel/screens/AboutScreen.qml")
    // with the given initial properties; returns the page item.
    function push(url, properties) {
        if (!stack)
            return null
        return stack.push(url, properties || {})
    }
    // Returns to the page below; the main screen itself is never popped.
    function pop() {
        if (stack && stack.depth > 1)
            stack.pop()
    }
    function popToMain() {
        if (stack && stack.depth > 1)
            stack.pop(null)
    }
}
