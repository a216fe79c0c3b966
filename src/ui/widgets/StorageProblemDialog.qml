import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// Opens by itself while the storage guard holds a fault: the database file cannot be trusted
// (damaged, or of a layout this version cannot use), writing has stopped, and the user chooses.
// "Keep a copy and start again" (not for a newer program's file) or "Quit and leave the file".
// It cannot be dismissed: the program cannot go on without an answer.
Dialog {
    id: dialog
    title: dialog.guard ? dialog.guard.title : ""
    objectName: "storageProblemDialog"
    // The storage guard (the StorageGuard singleton in the program, a test's own in tests).
    property StorageGuard guard: null
    readonly property DialogStyle dialogTheme: DialogStyle {}
    readonly property bool shown: !!guard && (guard.blocking || guard.busy)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(520, parent ? parent.width - 32 : 520)
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 24
    topPadding: 20
    bottomPadding: 16
    Material.background: AppTheme.dialogBackground
    background: DialogSurface {}
    Overlay.modal: DialogScrim {}
    visible: shown

    contentItem: ColumnLayout {
        spacing: 12
        Accessible.role: Accessible.AlertMessage
        Accessible.name: dialog.title

        Label {
            objectName: "storageTitle"
            Layout.fillWidth: true
            text: dialog.guard ? dialog.guard.title : ""
            color: AppTheme.text
            font.pixelSize: dialog.dialogTheme.dialogTitleSize
            font.bold: true
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "storageMessage"
            Layout.fillWidth: true
            text: dialog.guard ? dialog.guard.message : ""
            textFormat: Text.PlainText
            color: AppTheme.textSecondary
            font.pixelSize: dialog.dialogTheme.promptSize
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        }
        Label {
            objectName: "storageDetail"
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.guard ? dialog.guard.detail : ""
            textFormat: Text.PlainText
            color: AppTheme.textSecondary
            font.pixelSize: AppTheme.smallSize
            font.family: "monospace"
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 4
            elide: Text.ElideRight
        }
        Label {
            objectName: "storageFailure"
            Layout.fillWidth: true
            visible: !!dialog.guard && dialog.guard.failure.length > 0
            text: dialog.guard ? I18n.tr("storage_rebuild_failed") + dialog.guard.failure : ""
            textFormat: Text.PlainText
            color: dialog.dialogTheme.error
            font.pixelSize: AppTheme.smallSize + 1
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            visible: !!dialog.guard && dialog.guard.busy
            spacing: 8
            BusyIndicator { running: parent.visible; Layout.preferredHeight: 28; Layout.preferredWidth: 28 }
            Label {
                Layout.fillWidth: true
                text: I18n.tr("storage_rebuilding")
                color: AppTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "storageQuitButton"
                text: I18n.tr("storage_quit")
                flat: true
                enabled: !!dialog.guard && !dialog.guard.busy
                font.capitalization: Font.MixedCase
                Material.foreground: AppTheme.primary
                Accessible.name: text
                onClicked: dialog.guard.quit()
            }
            Button {
                objectName: "storageRebuildButton"
                text: I18n.tr("storage_start_again")
                visible: !!dialog.guard && dialog.guard.canRebuild
                enabled: !!dialog.guard && !dialog.guard.busy
                highlighted: true
                font.capitalization: Font.MixedCase
                Material.accent: AppTheme.buttonFill
                Material.foreground: AppTheme.buttonText
                Accessible.name: text
                onClicked: dialog.guard.rebuild()
            }
        }
    }
}
