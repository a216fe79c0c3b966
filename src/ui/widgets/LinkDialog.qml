import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Asked before a link of a message opens: the whole address as it will go to the browser (a host
// in other scripts in its ASCII form, hidden characters encoded) and the site it leads to, so a
// text that only looks like a known address shows where it really goes. Cancel opens nothing.
FormDialog {
    id: dialog
    objectName: "linkDialog"
    property string address
    property string host

    // Opens the dialog for an address (LinkText's true form) and its host.
    function show(address, host) {
        dialog.address = address
        dialog.host = host
        open()
    }

    titleText: I18n.tr("link_dialog_title")
    prompt: I18n.tr("link_dialog_note")
    confirmText: I18n.tr("link_open")
    // No field to type into: the dialog's content takes the keys, so Enter opens and Escape cancels.
    onOpened: contentItem.forceActiveFocus()
    onConfirmRequested: finish(address)
    // No browser took the link (none installed, none set up): the page says so.
    signal openFailed()
    onFinished: result => {
        if (result && !Qt.openUrlExternally(result))
            openFailed()
    }

    DialogCaption { text: I18n.tr("link_dialog_site") }
    Label {
        objectName: "linkHost"
        Layout.fillWidth: true
        text: dialog.host
        textFormat: Text.PlainText
        color: AppTheme.text
        font.pixelSize: AppTheme.bodySize + 1
        font.bold: true
        wrapMode: Text.WrapAnywhere
    }
    DialogCaption { text: I18n.tr("link_dialog_address") }
    Label {
        objectName: "linkAddress"
        Layout.fillWidth: true
        text: dialog.address
        textFormat: Text.PlainText
        color: AppTheme.text
        font.pixelSize: AppTheme.bodySize
        font.family: "monospace"
        wrapMode: Text.WrapAnywhere
        maximumLineCount: 8
        elide: Text.ElideRight
    }
}
