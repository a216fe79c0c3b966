import QtQuick
import QtQuick.Layouts
import Ostrel

// Asks for a whole number (group numbers). show(title, prompt, initialValue) opens it; it ends in
// finished(number) on OK (an empty field or a number beyond 64 bits gives 0) or finished(null)
// when cancelled. Only digits can be entered, so no negative numbers.
FormDialog {
    id: dialog
    objectName: "pinDialog"
    property double initialValue: 0
    readonly property alias field: pinField

    function show(title, prompt, initialValue) {
        titleText = title
        dialog.prompt = prompt || ""
        dialog.initialValue = initialValue || 0
        open()
    }

    onAboutToShow: pinField.text = DialogRules.pinText(initialValue)
    onOpened: pinField.forceActiveFocus()
    onConfirmRequested: finish(DialogRules.pinValue(pinField.text))

    DigitsField {
        id: pinField
        objectName: "pinField"
        Layout.fillWidth: true
        glyph: ContactIcons.pin
        placeholderText: "0"
        label: dialog.titleText
        focus: true
    }
}
