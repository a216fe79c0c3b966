pragma ComponentBehavior: Bound
import QtQuick

// Marks behind the words a chat search found in a message's text: `ranges` is start, length,
// start, length, ... in the positions of `textItem` (as ChatSearch.matchRanges gives them). A
// match that wraps is marked on each of its lines. Put it inside the text item with a z below it.
Item {
    id: marks
    property TextEdit textItem: null
    property var ranges: []
    property color color: "#FFC107"

    Repeater {
        model: marks.textItem !== null ? Math.floor(marks.ranges.length / 2) : 0
        Item {
            id: mark
            required property int index
            readonly property TextEdit text: marks.textItem
            readonly property int start: marks.ranges[2 * index]
            readonly property int end: start + marks.ranges[2 * index + 1]
            // Read again when the text is laid out anew (the ranges may come before the text).
            readonly property bool laidOut: text.contentHeight > 0 && text.width > 0 && end <= text.length
            readonly property rect first: laidOut ? text.positionToRectangle(start) : Qt.rect(0, 0, 0, 0)
            readonly property rect last: laidOut ? text.positionToRectangle(end) : Qt.rect(0, 0, 0, 0)
            readonly property bool oneLine: Math.abs(first.y - last.y) < 1
            visible: laidOut
            Rectangle {
                objectName: "searchMark"
                x: mark.first.x
                y: mark.first.y
                width: (mark.oneLine ? mark.last.x : mark.text.width) - mark.first.x
                height: mark.first.height
                radius: 2
                color: marks.color
                opacity: 0.6
            }
            Rectangle {
                visible: !mark.oneLine
                y: mark.first.y + mark.first.height
                width: mark.text.width
                height: mark.last.y - y
                color: marks.color
                opacity: 0.6
            }
            Rectangle {
                visible: !mark.oneLine
                y: mark.last.y
                width: mark.last.x
                height: mark.last.height
                color: marks.color
                opacity: 0.6
            }
        }
    }
}
