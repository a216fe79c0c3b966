import QtQuick
import QtQuick.Controls.Material
import Ostrel

// The notice strip at the bottom of the window. A new notice replaces the one showing.
// `clearance` keeps it above what the page has at its bottom edge (the chat's input bar).
Item {
    id: notice
    objectName: "bottomNotice"
    property string text
    property real clearance: 0
    readonly property bool showing: hideTimer.running
    readonly property int durationMs: hideTimer.interval

    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: clearance
    height: strip.implicitHeight + 32
    z: 1000

    function display(message, durationMs) {
        notice.text = message
        hideTimer.interval = durationMs
        hideTimer.restart()
    }

    Connections {
        target: Notices
        function onRequested(text, durationMs) { notice.display(text, durationMs) }
    }

    Timer { id: hideTimer }

    Rectangle {
        id: strip
        objectName: "noticeStrip"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(parent.width - 32, Math.max(280, label.implicitWidth + 48))
        implicitHeight: Math.max(48, label.implicitHeight + 28)
        radius: 8
        color: AppTheme.dark ? "#E3E5E8" : "#323232"
        opacity: notice.showing ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Label {
            id: label
            anchors.fill: parent
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            text: notice.text
            color: AppTheme.dark ? "#1A1C1E" : "#FFFFFF"
            font.pixelSize: AppTheme.bodySize
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
        }
        Accessible.role: Accessible.AlertMessage
        Accessible.name: notice.text
    }
}
