import QtQuick
import QtQuick.Controls.Material
import Ostrel

// What can be done with one message, opened by a right click or from the keyboard (the menu key,
// Shift+F10): copy a text, save a file, open a picture. Which entries there are is set by show().
Menu {
    id: menu
    objectName: "messageMenu"
    Accessible.name: I18n.tr("message_actions")

    // The entries of the message last shown, as { action, text }: "copy", "save", "open".
    property var actions: []
    signal triggeredAction(string action)

    // Opens the menu at (x, y) of `item`. A text can be copied; a file saved; a picture also
    // opened in the picture viewer (never a file that could run as a program).
    function show(item, x, y, isAttachment, fileName, mimeType, fromKeyboard) {
        const canOpen = AttachmentFiles.isPicture(mimeType) && !AttachmentFiles.isDangerous(fileName)
        const copy = { action: "copy", text: I18n.tr("message_copy") }
        const save = { action: "save", text: I18n.tr("attachment_save_as") }
        const open = { action: "open", text: I18n.tr("attachment_open") }
        actions = !isAttachment ? [copy] : canOpen ? [save, open] : [save]
        _fromKeyboard = fromKeyboard
        popup(item, x, y)
    }
    property bool _fromKeyboard: false
    // Opened from the keyboard, the first entry is chosen so that Enter takes it.
    onOpened: if (_fromKeyboard) currentIndex = 0

    // A popup does not take the page's theme by itself.
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    background: Rectangle {
        implicitWidth: 200
        color: AppTheme.popupBackground
        radius: 8
        border.width: AppTheme.dark ? 1 : 0
        border.color: AppTheme.divider
    }

    Instantiator {
        model: menu.actions
        delegate: MenuItem {
            required property var modelData
            objectName: modelData.action + "Item"
            text: modelData.text
            onTriggered: menu.triggeredAction(modelData.action)
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}
