import QtQuick
import Ostrel

// Asks for a backup string and its password. Restore emits `restoreRequested` and keeps the
// dialog open with its texts; the caller closes it with finish() once the account is restored.
AccountDialog {
    id: dialog
    objectName: "restoreDialog"
    titleText: I18n.tr("restore")
    confirmText: I18n.tr("restore")
    holdOnConfirm: true

    property alias backupText: backupField.text
    property alias password: passwordField.text

    signal restoreRequested(string backupText, string password)

    onAboutToShow: {
        backupField.text = ""
        passwordField.text = ""
    }
    onOpened: backupField.forceActiveFocus()
    onConfirmed: restoreRequested(backupField.text, passwordField.text)
    onClosed: {
        backupField.text = ""
        passwordField.text = ""
    }

    AccountTextField {
        id: backupField
        objectName: "backupField"
        glyph: AccountIcons.key
        placeholderText: I18n.tr("enter_backup_string")
        KeyNavigation.tab: passwordField
    }
    SecretFieldGroup {
        label: passwordField.placeholderText
        AccountTextField {
            id: passwordField
            objectName: "passwordField"
            width: parent.width
            glyph: AccountIcons.lock
            secret: true
            placeholderText: I18n.tr("enter_password_for_decrypt")
        }
    }
}
