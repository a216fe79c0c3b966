import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The strip on top of the main screen that tells about a newer program version: its name and
// description (plain text, as the server sent it), an update button that opens the announced
// link (only http and https links; the button is off for any other) and a close button that
// dismisses this version. Hidden while there is nothing to tell; while shown, the main screen
// puts it above the tab's content and moves that down.
Rectangle {
    id: banner
    objectName: "updateBanner"
    // The program's UpdateNotice; tests hand in one of their own.
    property UpdateNotice notice: DesktopIntegration.updateNotice

    readonly property bool shown: notice !== null && notice.visible
    readonly property string title: I18n.tr("new_version_found")
        + (shown && notice.versionName.length > 0 ? ": " + notice.versionName : "")

    visible: shown
    implicitHeight: shown ? row.implicitHeight + 16 : 0
    color: Qt.tint(AppTheme.cardBackground,
                   Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, AppTheme.dark ? 0.22 : 0.12))
    border.width: 1
    border.color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.35)
    radius: AppTheme.inputRadius
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 4
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 12

        MaterialIcon {
            glyph: "\ue62a"   // system_update
            color: AppTheme.primary
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "updateTitle"
                Layout.fillWidth: true
                text: banner.title
                textFormat: Text.PlainText
                color: AppTheme.text
                font.pixelSize: AppTheme.bodySize
                font.bold: true
                elide: Text.ElideRight
            }
            Label {
                objectName: "updateDescription"
                Layout.fillWidth: true
                visible: text.length > 0
                text: banner.shown ? banner.notice.description : ""
                textFormat: Text.PlainText
                color: AppTheme.textSecondary
                font.pixelSize: AppTheme.smallSize
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        Button {
            objectName: "updateButton"
            text: I18n.tr("update")
            enabled: banner.shown && banner.notice.canOpenLink
            highlighted: true
            font.capitalization: Font.MixedCase
            Material.accent: AppTheme.buttonFill
            Material.foreground: AppTheme.buttonText
            Layout.alignment: Qt.AlignVCenter
            onClicked: banner.notice.openLink()
        }
        IconButton {
            objectName: "dismissUpdateButton"
            glyph: "\ue5cd"   // close
            label: I18n.tr("dismiss")
            iconColor: AppTheme.textSecondary
            Layout.alignment: Qt.AlignVCenter
            onClicked: banner.notice.dismiss()
        }
    }
}
