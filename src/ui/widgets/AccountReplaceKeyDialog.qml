import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// Asks before a stored key that cannot be opened is replaced by a new account.
AccountDialog {
    objectName: "replaceKeyDialog"
    titleText: I18n.tr("create")
    titleGlyph: AccountIcons.warning
    confirmText: I18n.tr("replace")
    destructive: true

    Label {
        Layout.fillWidth: true
        text: I18n.tr("replace_key_confirm")
        color: AppTheme.text
        font.pixelSize: AppTheme.bodySize
        wrapMode: Text.Wrap
    }
}
