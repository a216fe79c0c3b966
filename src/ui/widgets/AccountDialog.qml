import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The frame of the account tab's dialogs: a title with an optional icon, content, and a Cancel
// and a confirming button. Enter confirms, Escape and a click outside cancel. `confirmed()` or
// `cancelled()` is emitted exactly once per opening; with `holdOnConfirm` the dialog stays open
// on Enter or the confirming button and the caller closes it with finish() when it is done.
Dialog {
    id: dialog

    property string titleText
    property string titleGlyph
    // Shown by the header below; the dialog's own title is the name a screen reader gives it.
    title: titleText
    property bool centreTitle: false
    property string confirmText: I18n.tr("ok")
    property string cancelText: I18n.tr("cancel")
    property bool showCancel: true
    property bool confirmEnabled: true
    property bool destructive: false
    property bool holdOnConfirm: false
    // Extra buttons at the footer's start (e.g. Save as PNG).
    default property alias body: bodyColumn.data
    property alias extraButtons: extraRow.data

    signal confirmed()
    signal cancelled()

    property bool _answered: false

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 440, 460)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 12
    bottomPadding: 8

    // A popup does not inherit the window's Material settings: give it the theme's own.
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.accent: AppTheme.primary
    Material.foreground: AppTheme.text
    Material.background: AppTheme.dialogBackground
    background: DialogSurface {}
    Overlay.modal: DialogScrim {}

    function confirm() {
        if (!confirmEnabled || _answered)
            return
        if (holdOnConfirm) {
            confirmed()
            return
        }
        _answered = true
        // Answer first: closing clears the fields of some dialogs.
        confirmed()
        close()
    }
    function cancel() {
        if (_answered)
            return
        _answered = true
        cancelled()
        close()
    }
    // Closes a held dialog as answered.
    function finish() {
        _answered = true
        close()
    }

    onAboutToShow: _answered = false
    onClosed: {
        if (!_answered) {
            _answered = true
            cancelled()
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: dialog.opened
        onActivated: dialog.confirm()
    }

    header: Item {
        implicitHeight: titleRow.implicitHeight + 32
        RowLayout {
            id: titleRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            spacing: 10
            Item { Layout.fillWidth: dialog.centreTitle; visible: dialog.centreTitle }
            MaterialIcon {
                visible: dialog.titleGlyph.length > 0
                glyph: dialog.titleGlyph
                color: AppTheme.primary
            }
            Label {
                objectName: "dialogTitle"
                Layout.fillWidth: !dialog.centreTitle
                text: dialog.titleText
                color: AppTheme.text
                font.pixelSize: AppTheme.headingSize
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                horizontalAlignment: dialog.centreTitle ? Text.AlignHCenter : Text.AlignLeft
            }
            Item { Layout.fillWidth: dialog.centreTitle; visible: dialog.centreTitle }
        }
    }

    // Ids inside keep the content from being deferred, as qmllint notes. That is meant: an
    // alias or bindings outside reach those ids, so the content is made with the control.
    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        id: bodyColumn
        spacing: 16
    }

    footer: Item {
        implicitHeight: footerRow.implicitHeight + 24
        RowLayout {
            id: footerRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 8
            RowLayout { id: extraRow; spacing: 8 }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "cancelButton"
                visible: dialog.showCancel
                flat: true
                text: dialog.cancelText
                font.capitalization: Font.MixedCase
                Material.foreground: AppTheme.primary
                onClicked: dialog.cancel()
            }
            Button {
                id: confirmButton
                objectName: "confirmButton"
                text: dialog.confirmText
                enabled: dialog.confirmEnabled
                highlighted: true
                font.capitalization: Font.MixedCase
                Material.accent: dialog.destructive ? AppTheme.dangerFill : AppTheme.buttonFill
                contentItem: Label {
                    text: confirmButton.text
                    font: confirmButton.font
                    color: AppTheme.buttonText
                    opacity: confirmButton.enabled ? 1 : 0.6
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                onClicked: dialog.confirm()
            }
        }
    }
}
