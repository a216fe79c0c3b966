import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The frame of the program's small modal dialogs: title, optional prompt, the fields (children),
// an optional red error line, and Cancel / confirm buttons. Enter anywhere confirms, Escape or a
// click outside cancels; Tab walks the fields, then the buttons.
//
// Subclasses handle `confirmRequested` (OK button or Enter) and call `finish(result)` to close
// with an answer; any other way of closing ends in `finished(null)`.
Dialog {
    id: dialog
    property string titleText
    property string prompt
    property string errorText
    property string confirmText: I18n.tr("ok")
    property string cancelText: I18n.tr("cancel")
    default property alias fields: fieldColumn.data
    readonly property DialogStyle dialogTheme: DialogStyle {}

    signal confirmRequested()
    // Once per opening: the answer given to finish(), or null when cancelled or dismissed.
    signal finished(var result)

    property bool _answered: false
    property var _answer: null

    function finish(result) {
        _answer = result
        _answered = true
        close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(dialogTheme.dialogWidth, parent ? parent.width - 32 : dialogTheme.dialogWidth)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 20
    bottomPadding: 16
    // Not shown (no header): the name a screen reader gives the dialog.
    title: titleText
    header: null
    footer: null
    Material.background: AppTheme.dialogBackground

    background: DialogSurface {}
    Overlay.modal: DialogScrim {}

    onAboutToShow: {
        _answered = false
        _answer = null
        errorText = ""
    }
    onClosed: {
        const result = _answered ? _answer : null
        _answered = false
        _answer = null
        finished(result)
    }

    // Ids inside keep the content from being deferred, as qmllint notes. That is meant: an
    // alias or bindings outside reach those ids, so the content is made with the control.
    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: 12
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.titleText
        Keys.onReturnPressed: event => { dialog.confirmRequested(); event.accepted = true }
        Keys.onEnterPressed: event => { dialog.confirmRequested(); event.accepted = true }

        Label {
            objectName: "dialogTitle"
            Layout.fillWidth: true
            text: dialog.titleText
            color: AppTheme.text
            font.pixelSize: dialog.dialogTheme.dialogTitleSize
            font.bold: true
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "dialogPrompt"
            Layout.fillWidth: true
            visible: dialog.prompt.length > 0
            text: dialog.prompt
            color: AppTheme.textSecondary
            font.pixelSize: dialog.dialogTheme.promptSize
            wrapMode: Text.Wrap
        }
        ColumnLayout {
            id: fieldColumn
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8
        }
        Label {
            objectName: "errorLine"
            Layout.fillWidth: true
            visible: dialog.errorText.length > 0
            text: dialog.errorText
            color: dialog.dialogTheme.error
            font.pixelSize: AppTheme.smallSize + 1
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "cancelButton"
                text: dialog.cancelText
                flat: true
                font.capitalization: Font.MixedCase
                Material.foreground: AppTheme.primary
                onClicked: dialog.close()
            }
            Button {
                objectName: "confirmButton"
                text: dialog.confirmText
                highlighted: true
                font.capitalization: Font.MixedCase
                Material.accent: AppTheme.buttonFill
                Material.foreground: AppTheme.buttonText
                onClicked: dialog.confirmRequested()
            }
        }
    }
}
