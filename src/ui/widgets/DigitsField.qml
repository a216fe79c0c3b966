import QtQuick
import Ostrel

// An IconTextField that only ever holds the digits 0-9: anything else typed or pasted is dropped
// (a pasted "1-2a3" becomes "123"), with the cursor kept where the user left it.
IconTextField {
    id: field
    inputMethodHints: Qt.ImhDigitsOnly

    onTextChanged: {
        const digits = DialogRules.digitsOnly(text)
        if (digits === text)
            return
        const cursor = Math.max(0, Math.min(digits.length, cursorPosition - (text.length - digits.length)))
        text = digits
        cursorPosition = cursor
    }
}
