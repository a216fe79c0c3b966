import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// Shows a freshly made backup string, selectable, in a monospace box; Copy & Close puts it on
// the clipboard again and closes.
AccountDialog {
    id: dialog
    objectName: "backupDialog"
    property string backupText

    titleText: I18n.tr("backup")
    titleGlyph: AccountIcons.shield
    showCancel: false
    confirmText: I18n.tr("copy_and_close")
    onConfirmed: Clipboard.setText(backupText)
    // The string is a secret: it is not kept once the dialog is gone.
    onClosed: backupText = ""

    Label {
        Layout.fillWidth: true
        text: I18n.tr("backup_copied")
        color: AppTheme.text
        font.pixelSize: AppTheme.bodySize
        wrapMode: Text.Wrap
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: Math.min(backupBox.implicitHeight + 24, 220)
        radius: AppTheme.inputRadius
        color: AppTheme.inputFill
        Flickable {
            id: scroller
            anchors.fill: parent
            anchors.margins: 12
            contentHeight: backupBox.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            TextEdit {
                id: backupBox
                objectName: "backupText"
                width: scroller.width
                text: dialog.backupText
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                wrapMode: TextEdit.WrapAnywhere
                font.family: "monospace"
                font.pixelSize: AppTheme.smallSize + 1
                color: AppTheme.text
                selectionColor: AppTheme.primary
                Accessible.name: I18n.tr("backup")
            }
        }
    }
}
