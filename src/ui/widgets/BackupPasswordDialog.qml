import QtQuick
import Ostrel

// Asks for the password the backup string is encrypted with. `passwordEntered` carries the
// text exactly as typed (blanks included); Cancel, Escape or a click outside give nothing.
AccountDialog {
    id: dialog
    objectName: "backupPasswordDialog"
    titleText: I18n.tr("enter_password_for_encrypt")
    confirmText: I18n.tr("ok")

    signal passwordEntered(string password)

    onAboutToShow: passwordField.text = ""
    onOpened: passwordField.forceActiveFocus()
    onConfirmed: passwordEntered(passwordField.text)
    // Nothing typed may linger in the dialog after it closed.
    onClosed: passwordField.text = ""

    SecretFieldGroup {
        label: passwordField.placeholderText
        AccountTextField {
            id: passwordField
            objectName: "passwordField"
            width: parent.width
            glyph: AccountIcons.lock
            secret: true
            placeholderText: I18n.tr("enter_password_for_encrypt")
        }
    }
}
