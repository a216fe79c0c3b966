import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The settings card's row that turns message notifications on and off (stored at once; on until
// the user turns it off). The whole row toggles it, by mouse or by Enter / Space.
ItemDelegate {
    id: row
    objectName: "notificationSettings"
    property NotificationCenter notifications: DesktopIntegration.notifications
    readonly property bool isOn: notifications !== null && notifications.enabled

    Layout.fillWidth: true
    implicitHeight: Math.max(56, contentItem.implicitHeight + 16)
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    text: I18n.tr("notifications_setting")
    background: Rectangle {
        radius: AppTheme.inputRadius
        color: row.hovered || row.visualFocus ? AppTheme.navIndicator : "transparent"
    }
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: isOn

    function toggle() {
        if (notifications !== null)
            notifications.enabled = !notifications.enabled
    }
    onClicked: toggle()
    Keys.onReturnPressed: toggle()
    Keys.onEnterPressed: toggle()

    contentItem: RowLayout {
        spacing: 16
        MaterialIcon {
            glyph: "\ue7f4"   // notifications
            color: AppTheme.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.text
                color: AppTheme.text
                font.pixelSize: AppTheme.bodySize
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: I18n.tr("notifications_setting_hint")
                color: AppTheme.textSecondary
                font.pixelSize: AppTheme.smallSize
                wrapMode: Text.Wrap
            }
        }
        Switch {
            objectName: "notificationsSwitch"
            checked: row.isOn
            focusPolicy: Qt.NoFocus
            Material.accent: AppTheme.primary
            Accessible.name: row.text
            onToggled: {
                row.toggle()
                // Toggling replaced the binding with a plain value: follow the setting again.
                checked = Qt.binding(() => row.isOn)
            }
        }
    }
}
