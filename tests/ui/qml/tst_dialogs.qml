import QtQuick
import QtQuick.Controls
import QtTest
import Ostrel
import OstrelTest

// The PIN, contact option and pay dialogs: what each field accepts, what each button yields, and
// that Enter confirms and Escape cancels.
TestCase {
    id: tc
    name: "Dialogs"
    when: windowShown
    visible: true
    width: 800
    height: 700

    Component { id: pinComponent; PinDialog {} }
    Component { id: optionComponent; ContactOptionDialog {} }
    Component { id: payComponent; PayDialog {} }
    Component {
        id: spyComponent
        SignalSpy { signalName: "finished" }
    }

    property string savedLocale
    function initTestCase() { savedLocale = Language.locale }
    function cleanupTestCase() { Language.locale = savedLocale }
    function init() { Language.locale = "en" }

    // Opens a dialog made from `component` with `openWith(dialog)`; returns [dialog, spy].
    function openDialog(component, openWith) {
        const dialog = createTemporaryObject(component, tc)
        verify(dialog !== null)
        const spy = createTemporaryObject(spyComponent, tc, { target: dialog })
        openWith(dialog)
        tryVerify(() => dialog.opened)
        return [dialog, spy]
    }
    function button(dialog, name) {
        const b = findChild(dialog.contentItem, name)
        verify(b !== null, name)
        return b
    }
    // The single answer the dialog gave once closed.
    function answerOf(dialog, spy) {
        tryVerify(() => !dialog.visible)
        compare(spy.count, 1)
        return spy.signalArguments[0][0]
    }
    function typeText(text) {
        for (const ch of text)
            keyClick(ch)
    }

    // --- PinDialog ---------------------------------------------------------------------------

    function test_pinInitialText_data() {
        return [
            { tag: "7 shows 7", initial: 7, text: "7" },
            { tag: "0 shows the hint only", initial: 0, text: "" },
            { tag: "large group", initial: 123456789012, text: "123456789012" }
        ]
    }
    function test_pinInitialText(data) {
        const [dialog] = openDialog(pinComponent, d => d.show("Change group", "prompt", data.initial))
        compare(dialog.field.text, data.text)
        compare(dialog.field.placeholderText, "0")
        verify(dialog.field.activeFocus)
        compare(findChild(dialog.contentItem, "dialogTitle").text, "Change group")
        compare(findChild(dialog.contentItem, "dialogPrompt").text, "prompt")
    }

    function test_pinAnswer_data() {
        return [
            { tag: "empty gives 0, not a cancel", initial: 0, typed: "", text: "", value: 0 },
            { tag: "typed number", initial: 0, typed: "42", text: "42", value: 42 },
            { tag: "letters are dropped", initial: 7, typed: "ab", text: "7", value: 7 },
            { tag: "minus is dropped", initial: 0, typed: "-5", text: "5", value: 5 },
            { tag: "twenty nines give 0", initial: 0, typed: "99999999999999999999",
              text: "99999999999999999999", value: 0 },
            { tag: "2^53 kept exactly", initial: 0, typed: "9007199254740992", text: "9007199254740992",
              value: 9007199254740992 }
        ]
    }
    function test_pinAnswer(data) {
        const [dialog, spy] = openDialog(pinComponent, d => d.show("t", "", data.initial))
        dialog.field.cursorPosition = dialog.field.text.length
        typeText(data.typed)
        compare(dialog.field.text, data.text)
        mouseClick(button(dialog, "confirmButton"))
        const value = answerOf(dialog, spy)
        verify(value !== null)
        compare(value, data.value)
    }

    function test_pinPasteKeepsDigitsOnly() {
        const [dialog] = openDialog(pinComponent, d => d.show("t", "", 0))
        Clipboard.setText("1-2a 3")
        keySequence(StandardKey.Paste)
        compare(dialog.field.text, "123")
        // Text put in by other means goes through the same filter.
        dialog.field.insert(1, "x9")
        compare(dialog.field.text, "1923")
    }

    function test_pinKeys_data() {
        return [
            { tag: "Enter confirms", key: Qt.Key_Return, value: 15 },
            { tag: "keypad Enter confirms", key: Qt.Key_Enter, value: 15 },
            { tag: "Escape cancels", key: Qt.Key_Escape, value: null }
        ]
    }
    function test_pinKeys(data) {
        const [dialog, spy] = openDialog(pinComponent, d => d.show("t", "", 15))
        keyClick(data.key)
        compare(answerOf(dialog, spy), data.value)
    }

    function test_pinCancelGivesNothing_data() {
        return [{ tag: "Cancel button", outside: false }, { tag: "click outside", outside: true }]
    }
    function test_pinCancelGivesNothing(data) {
        const [dialog, spy] = openDialog(pinComponent, d => d.show("t", "", 3))
        typeText("9")
        if (data.outside)
            mouseClick(tc, 5, 5)
        else
            mouseClick(button(dialog, "cancelButton"))
        compare(answerOf(dialog, spy), null)
    }

    function test_pinReopensFresh() {
        const [dialog, spy] = openDialog(pinComponent, d => d.show("t", "", 0))
        typeText("55")
        keyClick(Qt.Key_Escape)
        tryVerify(() => !dialog.visible)
        dialog.show("t", "", 2)
        tryVerify(() => dialog.opened)
        compare(dialog.field.text, "2")
        keyClick(Qt.Key_Return)
        tryVerify(() => !dialog.visible)
        compare(spy.count, 2)
        compare(spy.signalArguments[0][0], null)
        compare(spy.signalArguments[1][0], 2)
    }

    // --- ContactOptionDialog ----------------------------------------------------------------

    function contact(fields) {
        return Object.assign({ address: "addr-bytes", addressText: "MTEST", displayName: "Bob", tag: "Bob",
                               notifyText: "", importance: 2, icon: 0, groupId: 4, lastTime: 1000 }, fields)
    }

    function test_optionStartValues_data() {
        return [
            { tag: "importance 7 opens High, icon 12 the bubble", importance: 7, icon: 12,
              shownImportance: 2, shownText: "High: Make sound", shownIcon: 0 },
            { tag: "negative values fall back", importance: -1, icon: -3, shownImportance: 2,
              shownText: "High: Make sound", shownIcon: 0 },
            { tag: "stored values in range", importance: 3, icon: 8, shownImportance: 3,
              shownText: "Urgent: Make sound and popup", shownIcon: 8 },
            { tag: "low and first icon", importance: 0, icon: 0, shownImportance: 0,
              shownText: "Low: No sound no icon", shownIcon: 0 }
        ]
    }
    function test_optionStartValues(data) {
        const [dialog] = openDialog(optionComponent,
                                    d => d.show(contact({ importance: data.importance, icon: data.icon,
                                                          notifyText: "Ping" })))
        compare(dialog.selectedImportance, data.shownImportance)
        compare(dialog.importanceBox.currentText, data.shownText)
        compare(dialog.selectedIcon, data.shownIcon)
        compare(dialog.tagField.text, "Bob")
        compare(dialog.notifyTextField.text, "Ping")
        compare(dialog.notifyTextField.placeholderText, "New message arrived")
        verify(dialog.tagField.activeFocus)
    }

    // The drop-down's texts are rebuilt on a language change; the selection must survive that.
    function test_optionReusedAfterLanguageChange() {
        const [dialog] = openDialog(optionComponent, d => d.show(contact({ importance: 1 })))
        compare(dialog.importanceBox.currentIndex, 1)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !dialog.visible)
        Language.locale = "zh"
        dialog.show(contact({ importance: 1 }))
        tryVerify(() => dialog.opened)
        compare(dialog.importanceBox.currentIndex, 1)
        compare(dialog.importanceBox.currentText, Language.tr("importance_medium"))
        Language.locale = "en"
        compare(dialog.importanceBox.currentIndex, 1)
        compare(dialog.importanceBox.currentText, "Medium: No sound")
    }

    function test_optionOkYieldsEditedCopy_data() {
        return [
            { tag: "blank remark stored empty", remark: "   ", notify: "", wantTag: "", wantNotify: "" },
            { tag: "both trimmed", remark: "  Alice ", notify: "  You have mail  ", wantTag: "Alice",
              wantNotify: "You have mail" }
        ]
    }
    function test_optionOkYieldsEditedCopy(data) {
        const original = contact({ notifyText: "old" })
        const [dialog, spy] = openDialog(optionComponent, d => d.show(original))
        dialog.tagField.text = data.remark
        dialog.notifyTextField.text = data.notify
        // Importance through the drop-down, icon by tapping its tile.
        dialog.importanceBox.currentIndex = 0
        dialog.importanceBox.activated(0)
        const heart = findChild(dialog.contentItem, "iconTile2")
        verify(heart !== null)
        mouseClick(heart)
        compare(dialog.selectedIcon, 2)
        mouseClick(button(dialog, "confirmButton"))
        const edited = answerOf(dialog, spy)
        verify(edited !== null)
        compare(edited.tag, data.wantTag)
        compare(edited.notifyText, data.wantNotify)
        compare(edited.importance, 0)
        compare(edited.icon, 2)
        // Everything else is carried over, and the caller's object is left as it was.
        compare(edited.address, "addr-bytes")
        compare(edited.groupId, 4)
        compare(edited.lastTime, 1000)
        compare(original.tag, "Bob")
        compare(original.icon, 0)
    }

    function test_optionCancelAfterChanges_data() {
        return [{ tag: "Cancel button", key: 0 }, { tag: "Escape", key: Qt.Key_Escape }]
    }
    function test_optionCancelAfterChanges(data) {
        const original = contact({})
        const [dialog, spy] = openDialog(optionComponent, d => d.show(original))
        dialog.tagField.text = "changed"
        mouseClick(findChild(dialog.contentItem, "iconTile5"))
        if (data.key)
            keyClick(data.key)
        else
            mouseClick(button(dialog, "cancelButton"))
        compare(answerOf(dialog, spy), null)
        compare(original.tag, "Bob")
        compare(original.icon, 0)
    }

    function test_optionEnterConfirms() {
        const [dialog, spy] = openDialog(optionComponent, d => d.show(contact({})))
        keyClick(Qt.Key_End)
        typeText("!")
        keyClick(Qt.Key_Return)
        compare(answerOf(dialog, spy).tag, "Bob!")
    }

    // --- PayDialog --------------------------------------------------------------------------

    function test_payHint_data() {
        return [
            { tag: "5,020,000,000 units", max: 5020000000, hint: "Max: $5.00" },
            { tag: "exactly the fee reserve", max: 20000000, hint: "Max: $0.00" },
            { tag: "below the reserve", max: 5000000, hint: "Max: $0.00" },
            { tag: "small remainder", max: 20500000, hint: "Max: $0.0005" }
        ]
    }
    function test_payHint(data) {
        const [dialog] = openDialog(payComponent, d => d.show(data.max, "Bob"))
        compare(dialog.amountField.placeholderText, data.hint)
        compare(dialog.amountField.text, "")
        compare(dialog.countField.text, "1")
        verify(dialog.amountField.activeFocus)
        // The contact's name is isolated from the title's own text.
        compare(findChild(dialog.contentItem, "dialogTitle").text, "Pay >>> \u2068Bob\u2069")
    }

    readonly property string validAmount: "Please enter a valid amount"
    readonly property string countText: "Divided count must be at least 1"
    readonly property string fractionText: "Each payment fraction must be > $0.01"
    readonly property string balanceText: "Insufficient available balance"
    readonly property double plenty: 1000000000000

    function test_paySubmit_data() {
        return [
            { tag: "5 of 5.02 accepted", amount: "5", count: "1", max: 5020000000, units: 5000000000, slices: 1 },
            { tag: "5.01 of 5.02 refused", amount: "5.01", count: "1", max: 5020000000, error: balanceText },
            { tag: "0.01 is not more than a cent", amount: "0.01", count: "1", max: plenty, error: fractionText },
            { tag: "0.0100001 accepted", amount: "0.0100001", count: "1", max: plenty, units: 10000100, slices: 1 },
            { tag: "0.05 / 5 refused", amount: "0.05", count: "5", max: plenty, error: fractionText },
            { tag: "0.05 / 4 accepted", amount: "0.05", count: "4", max: plenty, units: 50000000, slices: 4 },
            { tag: "empty count is 1", amount: "2", count: "", max: plenty, units: 2000000000, slices: 1 },
            { tag: "count 0", amount: "2", count: "0", max: plenty, error: countText },
            { tag: "letters", amount: "abc", count: "1", max: plenty, error: validAmount },
            { tag: "negative", amount: "-1", count: "1", max: plenty, error: validAmount },
            { tag: "zero", amount: "0", count: "1", max: plenty, error: validAmount },
            { tag: "inf", amount: "inf", count: "1", max: plenty, error: validAmount },
            { tag: "nan", amount: "nan", count: "1", max: plenty, error: validAmount },
            { tag: "empty amount", amount: "", count: "1", max: plenty, error: validAmount },
            { tag: "blanks around are ignored", amount: "  2.5 ", count: "2", max: plenty, units: 2500000000, slices: 2 },
            { tag: "half a unit rounds away from zero", amount: "1.0000000005", count: "1", max: plenty,
              units: 1000000001, slices: 1 },
            { tag: "half a unit over a cent is more than a cent", amount: "0.0100000005", count: "1", max: plenty,
              units: 10000001, slices: 1 },
            { tag: "count beyond 64 bits makes tiny slices", amount: "5", count: "99999999999999999999",
              max: plenty, error: fractionText },
            { tag: "amount beyond 64-bit units", amount: "1e30", count: "1", max: plenty, error: balanceText }
        ]
    }
    function test_paySubmit(data) {
        const [dialog, spy] = openDialog(payComponent, d => d.show(data.max, "Bob"))
        dialog.amountField.text = data.amount
        dialog.countField.text = data.count
        mouseClick(button(dialog, "confirmButton"))
        const errorLine = findChild(dialog.contentItem, "errorLine")
        if (data.error !== undefined) {
            // A pause, not a wait: a refused amount must keep the dialog open.
            wait(50)
            verify(dialog.visible)
            compare(spy.count, 0)
            compare(dialog.errorText, data.error)
            verify(errorLine.visible)
            compare(errorLine.text, data.error)
            // The entries stay for the user to correct.
            compare(dialog.amountField.text, data.amount)
            compare(dialog.countField.text, data.count)
        } else {
            const result = answerOf(dialog, spy)
            verify(result !== null)
            compare(result.units, data.units)
            compare(result.count, data.slices)
        }
    }

    function test_payErrorReplacedThenSuccess() {
        const [dialog, spy] = openDialog(payComponent, d => d.show(plenty, "Bob"))
        typeText("abc")
        keyClick(Qt.Key_Return)
        compare(dialog.errorText, validAmount)
        dialog.amountField.text = "1"
        dialog.countField.text = "0"
        keyClick(Qt.Key_Return)
        compare(dialog.errorText, countText)
        dialog.countField.text = "3"
        keyClick(Qt.Key_Return)
        const result = answerOf(dialog, spy)
        compare(result.units, 1000000000)
        compare(result.count, 3)
    }

    function test_payBalanceTextFollowsLanguage() {
        Language.locale = "zh"
        const [dialog] = openDialog(payComponent, d => d.show(0, "Bob"))
        dialog.amountField.text = "1"
        keyClick(Qt.Key_Return)
        compare(dialog.errorText, Language.tr("insufficient_available_balance"))
        verify(dialog.errorText !== balanceText)
        dialog.amountField.text = "x"
        keyClick(Qt.Key_Return)
        compare(dialog.errorText, validAmount)
    }

    function test_payCountFieldDigitsOnly() {
        const [dialog] = openDialog(payComponent, d => d.show(plenty, "Bob"))
        keyClick(Qt.Key_Tab)
        verify(dialog.countField.activeFocus)
        keyClick(Qt.Key_End)
        typeText("a-2.")
        compare(dialog.countField.text, "12")
    }

    function test_payCancel_data() {
        return [{ tag: "Cancel button", key: 0 }, { tag: "Escape", key: Qt.Key_Escape }]
    }
    function test_payCancel(data) {
        const [dialog, spy] = openDialog(payComponent, d => d.show(plenty, "Bob"))
        typeText("3")
        if (data.key)
            keyClick(data.key)
        else
            mouseClick(button(dialog, "cancelButton"))
        compare(answerOf(dialog, spy), null)
    }
}
