import QtQuick
import Ostrel

// A ring drawn around its parent while `shown`: how a control says it has the keyboard focus.
// `gap` is how far outside the parent it runs (negative: inside, for rows that fill a clipped list).
Rectangle {
    property bool shown: false
    property real gap: 3

    anchors.fill: parent
    anchors.margins: -gap
    visible: shown
    color: "transparent"
    radius: 8
    border.width: 2
    border.color: AppTheme.primary
    z: 100
}
