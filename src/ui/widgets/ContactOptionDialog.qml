pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// Edits one contact's remark, notification text, importance and icon. show(contact) opens it on a
// contact (an object with the contact's fields, e.g. a row of ContactsProvider.get); it ends in
// finished(copy) on OK, where copy is the contact with tag and notifyText trimmed and the chosen
// importance and icon (every other field carried over), or finished(null) when cancelled.
// It stores nothing itself.
FormDialog {
    id: dialog
    objectName: "contactOptionDialog"
    property var contact: ({})
    property int selectedImportance: 2
    property int selectedIcon: 0
    readonly property alias tagField: tagInput
    readonly property alias notifyTextField: notifyInput
    readonly property alias importanceBox: importance

    readonly property var importanceKeys: ["importance_low", "importance_medium", "importance_high",
        "importance_urgent"]

    titleText: I18n.tr("contact_option")

    // The arrows in the icon grid: the tile `delta` steps on is chosen and takes the focus.
    function _stepIcon(delta) {
        const next = selectedIcon + delta
        if (next < 0 || next >= tileRepeater.count)
            return
        // The focus first: the tile losing it stops being a Tab stop.
        tileRepeater.itemAt(next).forceActiveFocus()
        selectedIcon = next
    }

    function show(contact) {
        dialog.contact = contact || {}
        open()
    }

    onAboutToShow: {
        tagInput.text = contact.tag || ""
        notifyInput.text = contact.notifyText || ""
        selectedImportance = DialogRules.clampImportance(contact.importance === undefined ? 2 : contact.importance)
        selectedIcon = DialogRules.clampIcon(contact.icon || 0)
        importance.currentIndex = selectedImportance
    }
    onOpened: tagInput.forceActiveFocus()
    onConfirmRequested: {
        const edited = Object.assign({}, contact)
        edited.tag = tagInput.text.trim()
        edited.notifyText = notifyInput.text.trim()
        edited.importance = selectedImportance
        edited.icon = selectedIcon
        finish(edited)
    }


    DialogCaption { text: I18n.tr("tag") }
    IconTextField {
        id: tagInput
        objectName: "tagField"
        Layout.fillWidth: true
        glyph: ContactIcons.label
        placeholderText: I18n.tr("tag")
        focus: true
    }
    DialogCaption { text: I18n.tr("notify_text"); Layout.topMargin: 4 }
    IconTextField {
        id: notifyInput
        objectName: "notifyTextField"
        Layout.fillWidth: true
        glyph: ContactIcons.bell
        placeholderText: I18n.tr("message_arrived")
        label: I18n.tr("notify_text")
    }
    DialogCaption { text: I18n.tr("notify_importance"); Layout.topMargin: 4 }
    ChoiceBox {
        id: importance
        objectName: "importanceBox"
        Layout.fillWidth: true
        model: dialog.importanceKeys.map(key => I18n.tr(key))
        // Set, not bound: a new model (language change) puts the box back on its first entry.
        onModelChanged: currentIndex = dialog.selectedImportance
        onActivated: index => dialog.selectedImportance = index
        implicitHeight: dialog.dialogTheme.fieldHeight
        topInset: 0
        bottomInset: 0
        activeFocusOnTab: true
        Accessible.name: I18n.tr("notify_importance")
        background: Rectangle {
            radius: AppTheme.inputRadius
            color: AppTheme.inputFill
            border.width: importance.activeFocus ? AppTheme.focusBorderWidth : 0
            border.color: AppTheme.primary
        }
    }
    DialogCaption { text: I18n.tr("notify_icon"); Layout.topMargin: 4 }
    Flow {
        id: tiles
        objectName: "iconTiles"
        // Tiles per row, for the up and down arrows.
        readonly property int columns: Math.max(1, Math.floor((width + spacing) / (dialog.dialogTheme.tileSize + spacing)))
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            id: tileRepeater
            model: ContactIcons.notifyIcons
            // A group of choices: a screen reader hears each tile as one, and which is chosen.
            delegate: RadioButton {
                id: tile
                required property int index
                required property string modelData
                readonly property bool selected: dialog.selectedIcon === index
                objectName: "iconTile" + index
                width: dialog.dialogTheme.tileSize
                height: dialog.dialogTheme.tileSize
                padding: 0
                indicator: null
                autoExclusive: false
                checked: selected
                // One stop of Tab for the grid, the chosen tile; the arrows move within it.
                activeFocusOnTab: selected
                Accessible.name: I18n.tr("notify_icon") + " " + (index + 1)
                Keys.onLeftPressed: dialog._stepIcon(-1)
                Keys.onRightPressed: dialog._stepIcon(1)
                Keys.onUpPressed: dialog._stepIcon(-tiles.columns)
                Keys.onDownPressed: dialog._stepIcon(tiles.columns)
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: Accessible.name
                onClicked: dialog.selectedIcon = index
                Keys.onSpacePressed: dialog.selectedIcon = index
                background: Rectangle {
                    radius: dialog.dialogTheme.tileRadius
                    color: tile.selected ? dialog.dialogTheme.primaryContainer : AppTheme.surface
                    border.width: tile.selected ? 2 : (tile.activeFocus ? AppTheme.focusBorderWidth : 1)
                    border.color: tile.selected || tile.activeFocus ? AppTheme.primary : dialog.dialogTheme.tileBorder
                }
                contentItem: MaterialIcon {
                    glyph: tile.modelData
                    size: 24
                    color: tile.selected ? AppTheme.primary : dialog.dialogTheme.tileIcon
                }
            }
        }
    }
}
