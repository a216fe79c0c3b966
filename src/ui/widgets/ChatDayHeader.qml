import QtQuick
import QtQuick.Controls.Material
import Ostrel

// What stands above a message in the conversation: the header of its day (on the oldest message
// of each day) and the "New messages" line (above the oldest message unread when the chat opened).
// Neither takes room when it is not shown.
Column {
    id: header
    property string dayLabel
    property bool unreadLine: false

    spacing: 8
    bottomPadding: dayLabel !== "" || unreadLine ? 8 : 0

    Item {
        width: header.width
        height: 28
        visible: header.dayLabel !== ""
        Rectangle {
            anchors.centerIn: parent
            width: dayText.implicitWidth + 24
            height: 24
            radius: 12
            color: AppTheme.dark ? "#2A2E33" : "#EDEFF2"
            border.width: AppTheme.dark ? 1 : 0
            border.color: AppTheme.divider
            Label {
                id: dayText
                objectName: "dayHeader"
                anchors.centerIn: parent
                text: header.dayLabel
                color: AppTheme.textSecondary
                font.pixelSize: AppTheme.smallSize
                font.weight: Font.Medium
            }
        }
    }

    Item {
        objectName: "unreadDivider"
        width: header.width
        height: 24
        visible: header.unreadLine
        Rectangle {
            anchors.left: parent.left
            anchors.right: unreadText.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            height: 1
            color: AppTheme.primary
            opacity: 0.6
        }
        Label {
            id: unreadText
            objectName: "unreadDividerText"
            anchors.centerIn: parent
            text: I18n.tr("chat_new_messages")
            color: AppTheme.primary
            font.pixelSize: AppTheme.smallSize
            font.weight: Font.DemiBold
        }
        Rectangle {
            anchors.left: unreadText.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: 1
            color: AppTheme.primary
            opacity: 0.6
        }
    }
}
