import QtQuick
import QtQuick.Layouts
import Ostrel

// Asks how much to pay a contact and into how many equal slices. show(maxAmount, recipientName)
// opens it with the payable balance in units; Pay checks the entries (DialogRules.checkPayment)
// and ends in finished({units, count}), or shows why not and stays open. Cancel, Escape or a click
// outside end in finished(null). It sends nothing itself.
FormDialog {
    id: dialog
    objectName: "payDialog"
    property string recipientName
    property double maxAmount: 0
    readonly property alias amountField: amountInput
    readonly property alias countField: countInput

    titleText: I18n.tr("pay") + " >>> " + UiFormat.isolated(recipientName)
    confirmText: I18n.tr("pay")

    function show(maxAmount, recipientName) {
        dialog.maxAmount = maxAmount
        dialog.recipientName = recipientName
        open()
    }
    function _submit() {
        const result = DialogRules.checkPayment(amountInput.text, countInput.text, maxAmount,
                                                I18n.tr("insufficient_available_balance"))
        if (result.error.length > 0) {
            errorText = result.error
            return
        }
        finish({ units: result.units, count: result.count })
    }

    onAboutToShow: {
        amountInput.text = ""
        countInput.text = "1"
    }
    onOpened: amountInput.forceActiveFocus()
    onConfirmRequested: _submit()


    DialogCaption { text: I18n.tr("amount") + " (USD)" }
    IconTextField {
        id: amountInput
        objectName: "amountField"
        Layout.fillWidth: true
        glyph: ContactIcons.dollar
        placeholderText: DialogRules.payHint(dialog.maxAmount)
        label: I18n.tr("amount")
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        focus: true
    }
    DialogCaption { text: I18n.tr("divided"); Layout.topMargin: 4 }
    DigitsField {
        id: countInput
        objectName: "countField"
        Layout.fillWidth: true
        glyph: ContactIcons.split
        placeholderText: "1"
        label: I18n.tr("divided")
    }
}
