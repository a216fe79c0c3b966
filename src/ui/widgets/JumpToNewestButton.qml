import QtQuick
import QtQuick.Controls.Material
import Ostrel

// The round button over the conversation while it is scrolled up: it leads back to the newest
// message and carries how many messages arrived meanwhile.
RoundButton {
    id: button
    objectName: "jumpToNewest"
    property int count: 0

    width: 44
    height: 44
    padding: 0
    focusPolicy: Qt.StrongFocus
    Accessible.name: I18n.tr("chat_jump_newest")
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: I18n.tr("chat_jump_newest") + " (Ctrl+End)"
    Material.elevation: 4
    background: Rectangle {
        radius: width / 2
        color: AppTheme.appBarBackground
        border.width: 1
        border.color: AppTheme.divider
        FocusRing { shown: button.visualFocus; radius: width / 2 }
    }
    contentItem: Item {
        MaterialIcon {
            anchors.centerIn: parent
            glyph: "\ue5db" // arrow downward
            size: 22
            color: AppTheme.primary
        }
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    Rectangle {
        objectName: "jumpCount"
        visible: button.count > 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.top
        anchors.bottomMargin: -8
        width: Math.max(20, countText.implicitWidth + 10)
        height: 20
        radius: 10
        color: AppTheme.primary
        Label {
            id: countText
            anchors.centerIn: parent
            text: button.count > 99 ? "99+" : String(button.count)
            color: AppTheme.textOnPrimary
            font.pixelSize: 11
            font.bold: true
        }
    }
}
