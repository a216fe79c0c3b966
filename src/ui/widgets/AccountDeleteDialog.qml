import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// Asks before the account and every local message are deleted; only Delete confirms.
AccountDialog {
    objectName: "deleteDialog"
    titleText: I18n.tr("delete")
    confirmText: I18n.tr("delete")
    destructive: true

    Label {
        Layout.fillWidth: true
        text: I18n.tr("delete_account_confirm")
        color: AppTheme.text
        font.pixelSize: AppTheme.bodySize
        wrapMode: Text.Wrap
    }
}
