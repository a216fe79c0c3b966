import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The chat page's message bar on a red background: a failed send, a file that could not be read
// or opened. It hides after 4 seconds, or stays until dismissed (persistent); an optional action
// button (e.g. Share) runs `actionTriggered`.
Rectangle {
    id: bar
    objectName: "chatMessageBar"
    property string text
    property string actionText
    property bool persistent: false
    readonly property bool showing: visible

    signal actionTriggered()

    function display(message, stays, action) {
        text = message
        persistent = stays === true
        actionText = action || ""
        visible = true
        if (persistent)
            hideTimer.stop()
        else
            hideTimer.restart()
    }
    function dismiss() {
        hideTimer.stop()
        visible = false
    }

    visible: false
    implicitHeight: Math.max(48, row.implicitHeight + 20)
    radius: 8
    color: AppTheme.errorBar
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Timer { id: hideTimer; interval: Notices.longMs; onTriggered: bar.visible = false }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 4
        spacing: 4
        Label {
            objectName: "chatMessageText"
            Layout.fillWidth: true
            text: bar.text
            textFormat: Text.PlainText
            color: AppTheme.errorBarText
            font.pixelSize: AppTheme.bodySize
            wrapMode: Text.Wrap
        }
        Button {
            objectName: "chatMessageAction"
            visible: bar.actionText.length > 0
            text: bar.actionText
            flat: true
            Material.foreground: AppTheme.errorBarText
            onClicked: {
                bar.actionTriggered()
                bar.dismiss()
            }
        }
        IconButton {
            objectName: "chatMessageDismiss"
            glyph: ChatTheme.close
            label: I18n.tr("attachment_close")
            iconColor: AppTheme.errorBarText
            onClicked: bar.dismiss()
        }
    }
}
