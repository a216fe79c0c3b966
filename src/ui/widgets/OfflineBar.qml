import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// A thin strip that says the program is not connected, so a message sent now is known to wait,
// or that the disk is full, so new floors (and with them new messages) are not stored. It takes
// no room at all while the client is connected and storing.
Rectangle {
    id: bar
    objectName: "offlineBar"
    // The sync client (its statusName) or a stand-in.
    property var client: null

    readonly property bool offline: !!client && client.statusName !== "connected"
    readonly property bool storageFull: !!client && !!client.storageFull

    visible: offline || storageFull
    implicitHeight: visible ? Math.max(24, row.implicitHeight + 6) : 0
    // Opaque: the conversation scrolls beneath it.
    color: Qt.tint(AppTheme.windowBackground, AppTheme.warningFill)
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    RowLayout {
        id: row
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 24)
        spacing: 6
        MaterialIcon {
            glyph: Icons.cloudOff
            size: 16
            color: AppTheme.warning
        }
        Label {
            id: label
            objectName: "offlineText"
            Layout.fillWidth: true
            text: bar.storageFull ? I18n.tr("storage_full") : I18n.tr("offline_bar")
            color: AppTheme.warning
            font.pixelSize: AppTheme.smallSize
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
