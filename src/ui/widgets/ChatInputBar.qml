import QtQuick
import QtQuick.Controls.Material
import Ostrel

// The chat's input bar: attach button, a field of one to four lines that grows with its text, and
// the filled send button, which shows a small white progress circle while a send runs. Enter sends,
// Shift+Enter starts a new line; pasting a picture or a copied file asks to attach it instead.
Rectangle {
    id: bar
    property bool isSending: false
    property alias text: field.text
    readonly property alias field: field

    signal sendRequested()
    signal attachRequested()
    // A paste that carries a picture or a file (AttachmentFiles.clipboardAttachment()).
    signal pasteAttachmentRequested(var attachment)
    // Ctrl+Home / Ctrl+End in an empty field: the conversation's oldest / newest message.
    signal edgeRequested(bool oldest)

    function clear() { field.clear() }
    function focusField() { field.forceActiveFocus() }

    implicitHeight: Math.max(ChatTheme.sendButtonSize, scroller.height) + 20
    color: AppTheme.appBarBackground

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: AppTheme.divider
    }

    IconButton {
        id: attachButton
        objectName: "attachButton"
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10 + (ChatTheme.sendButtonSize - height) / 2
        glyph: ChatTheme.attach
        label: I18n.tr("attach_file")
        iconColor: AppTheme.textSecondary
        enabled: !bar.isSending
        opacity: enabled ? 1 : 0.4
        onClicked: bar.attachRequested()
    }

    Rectangle {
        id: fieldBox
        anchors.left: attachButton.right
        anchors.leftMargin: 4
        anchors.right: sendButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        height: scroller.height
        radius: AppTheme.inputRadius
        color: AppTheme.inputFill
        border.width: field.activeFocus ? AppTheme.focusBorderWidth : 0
        border.color: AppTheme.primary

        ScrollView {
            id: scroller
            anchors.left: parent.left
            anchors.right: parent.right
            // One to four lines, then it scrolls.
            height: Math.min(field.implicitHeight, field.lineHeight * ChatTheme.inputMaxLines + field.topPadding + field.bottomPadding)
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            TextArea {
                id: field
                objectName: "messageField"
                readonly property real lineHeight: fontMetrics.lineSpacing
                placeholderText: I18n.tr("send") + "..."
                placeholderTextColor: AppTheme.textSecondary
                color: AppTheme.text
                font.pixelSize: AppTheme.bodySize + 1
                wrapMode: TextArea.Wrap
                topPadding: 10
                bottomPadding: 10
                leftPadding: 14
                rightPadding: 14
                background: null
                selectByMouse: true
                focus: true
                Accessible.name: I18n.tr("send")
                FontMetrics { id: fontMetrics; font: field.font }

                // Tab walks on to the send button instead of typing a tab.
                Keys.onTabPressed: event => { sendButton.forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                Keys.onBacktabPressed: event => { attachButton.forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
                Keys.onReturnPressed: event => bar._onReturn(event)
                Keys.onEnterPressed: event => bar._onReturn(event)
                Keys.onPressed: event => {
                    if (field.length === 0 && (event.modifiers & Qt.ControlModifier)
                            && (event.key === Qt.Key_Home || event.key === Qt.Key_End)) {
                        event.accepted = true
                        bar.edgeRequested(event.key === Qt.Key_Home)
                    } else if (event.matches(StandardKey.Paste)) {
                        const attachment = AttachmentFiles.clipboardAttachment()
                        if (attachment.present) {
                            event.accepted = true
                            bar.pasteAttachmentRequested(attachment)
                        }
                    }
                }
            }
        }
    }

    function _onReturn(event) {
        if ((event.modifiers & Qt.ShiftModifier) || field.inputMethodComposing) {
            event.accepted = false // the field adds the line break
            return
        }
        event.accepted = true
        bar.sendRequested()
    }

    RoundButton {
        id: sendButton
        objectName: "sendButton"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        width: ChatTheme.sendButtonSize
        height: ChatTheme.sendButtonSize
        padding: 0
        enabled: !bar.isSending
        focusPolicy: Qt.TabFocus
        Accessible.name: I18n.tr("send")
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: I18n.tr("send")
        background: Rectangle {
            radius: width / 2
            color: AppTheme.buttonFill
            opacity: sendButton.enabled || bar.isSending ? 1 : 0.5
        }
        contentItem: Item {
            MaterialIcon {
                anchors.centerIn: parent
                visible: !bar.isSending
                glyph: ChatTheme.send
                size: 20
                color: AppTheme.buttonText
            }
            BusyIndicator {
                objectName: "sendProgress"
                anchors.centerIn: parent
                visible: bar.isSending
                running: bar.isSending
                width: 22
                height: 22
                Material.accent: "#FFFFFF"
            }
        }
        onClicked: bar.sendRequested()
    }
}
