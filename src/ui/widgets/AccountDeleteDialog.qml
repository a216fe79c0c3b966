import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// Asks before the account and every local message are deleted; only Delete confirms. It states
// what the account holds and whether a backup was made, and offers the backup first. With money
// and no backup the money is gone for good, so Delete waits for the user to say they understand.
AccountDialog {
    id: dialog
    objectName: "deleteDialog"
    titleText: I18n.tr("delete")
    confirmText: I18n.tr("delete")
    destructive: true

    // The account's sums in units: everything unspent, and the part that can be paid now.
    property real balance: 0
    property real payableBalance: 0
    property bool backupMade: false

    readonly property real pendingBalance: Math.max(0, balance - payableBalance)
    readonly property bool moneyAtRisk: balance > 0 && !backupMade

    // The user chose to back up first: the dialog has closed unanswered.
    signal backupRequested()

    confirmEnabled: !moneyAtRisk || lossCheck.checked
    onAboutToShow: lossCheck.checked = false

    Label {
        Layout.fillWidth: true
        text: I18n.tr("delete_account_confirm")
        color: AppTheme.text
        font.pixelSize: AppTheme.bodySize
        wrapMode: Text.Wrap
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        Label {
            objectName: "payableBalanceLine"
            Layout.fillWidth: true
            text: I18n.tr("delete_payable_balance").arg(UiFormat.amount(dialog.payableBalance))
            color: AppTheme.text
            font.pixelSize: AppTheme.bodySize
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "pendingBalanceLine"
            Layout.fillWidth: true
            text: I18n.tr("delete_pending_balance").arg(UiFormat.amount(dialog.pendingBalance))
            color: AppTheme.textSecondary
            font.pixelSize: AppTheme.bodySize
        }
    }
    Label {
        objectName: "backupStateLine"
        Layout.fillWidth: true
        text: dialog.backupMade ? I18n.tr("delete_backup_made") : I18n.tr("delete_no_backup")
        color: dialog.moneyAtRisk ? AppTheme.danger : AppTheme.textSecondary
        font.pixelSize: AppTheme.smallSize + 1
        wrapMode: Text.Wrap
    }
    Button {
        objectName: "backupFirstButton"
        visible: !dialog.backupMade
        Layout.fillWidth: true
        flat: true
        text: I18n.tr("delete_backup_first")
        contentItem: AccountButtonContent { glyph: AccountIcons.backup; text: I18n.tr("delete_backup_first"); color: AppTheme.primary }
        background: AccountOutline {}
        onClicked: {
            dialog.cancel()
            dialog.backupRequested()
        }
    }
    CheckBox {
        id: lossCheck
        objectName: "moneyLostCheck"
        visible: dialog.moneyAtRisk
        Layout.fillWidth: true
        text: I18n.tr("delete_money_lost")
        Material.accent: AppTheme.danger
    }
}
