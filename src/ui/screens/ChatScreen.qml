import QtQuick
import QtQuick.Controls.Material
import QtQuick.Dialogs
import Ostrel

// The page of one chat, opened over the main window from the contacts tab with
//   Navigation.push(chatPage, { contact: ContactsProvider.get(row) })   // chatPage: Component { ChatScreen {} }
// (or { contactAddress: <32 bytes or address text> }). Its title bar (ChatTitleBar); the
// conversation, newest at the bottom (ChatMessageList, kept in place by its ChatScrollKeeper), with
// the button back to the newest; the input bar; the page's dialogs. The page's ChatProvider lives
// as long as the page.
Page {
    id: chat
    objectName: "chatScreen"
    Accessible.name: chatTitle

    // The contact's row (ContactsProvider.get): address, addressText, tag, avatarIndex, ...
    property var contact: ({})
    // Instead of `contact`: the 32 address bytes or the address text.
    property var contactAddress: undefined
    // Opened from the search across all chats: the words searched for, and the row (txid) of the
    // match to reveal; the page opens with its own search showing that match.
    property string revealQuery: ""
    property var revealTxid: undefined
    // The sync status: its payable balance decides the pay button, its status the offline bar
    // (tests put a stand-in here).
    property var client: SyncStatus

    readonly property ChatProvider provider: helper.provider
    readonly property ChatInputController input: helper.input
    readonly property ChatSearch search: helper.search
    readonly property ChatSearchBar searchBar: titleBar.searchBar
    readonly property alias helper: helper
    readonly property ChatMessageList messageList: list
    readonly property ChatScrollKeeper scrollKeeper: list.keeper
    readonly property alias inputBar: inputBar
    readonly property alias messageBar: messageBar
    readonly property alias viewer: viewer
    readonly property alias payDialog: payDialog
    readonly property alias optionDialog: optionDialog
    readonly property alias linkDialog: linkDialog
    readonly property alias previewDialog: previewDialog
    readonly property alias messageMenu: messageMenu
    readonly property alias jumpButton: jumpButton
    readonly property ScrollBar scrollBar: list.scrollBar
    // True while a send of this page is out.
    readonly property bool busy: input !== null && input.busy
    readonly property bool isSending: busy
    readonly property bool canPay: client !== null && input !== null && input.offersPayment(client.payableBalance)
    readonly property int messageCount: provider !== null ? provider.count : 0
    readonly property string chatTitle: helper.title
    property int _pendingDecryption: -1
    // The message the message menu was opened for.
    property var _menuMessage: null

    ChatPageHelper {
        id: helper
        contactAddress: chat.contact && chat.contact.address !== undefined ? chat.contact.address
                                                                           : chat.contactAddress
    }

    // ---- the content's operations

    function _handleSendMessage() {
        if (input !== null)
            input.sendText(inputBar.text)
    }

    function _handlePickAttachment() {
        if (busy)
            return
        if (!FileDialogSupport.open(openDialog, chat, FileDialogSupport.AttachFile))
            messageBar.display(I18n.tr("file_dialog_unavailable"), false)
    }
    // A file picked with the attach button, by its URL: sent at once (the user chose it).
    function _sendFileUrl(url) {
        return input !== null && input.sendFile(url)
    }
    // Files dropped onto the chat: the first local file is previewed before it is sent.
    function _handleDroppedUrls(urls) {
        const url = AttachmentFiles.firstLocalFile(urls)
        if (String(url).length === 0)
            return false
        previewDialog.showFile(url, helper.fileSendCost)
        return true
    }
    function _handlePasteAttachment(attachment) {
        previewDialog.showPasted(attachment, helper.fileSendCost)
    }

    function _handlePay() {
        if (!canPay || busy)
            return
        payDialog.show(client.payableBalance, helper.title)
    }
    function _retry(queueId) {
        if (input !== null)
            input.retry(queueId)
    }

    function _discard(queueId) {
        if (input !== null)
            input.discard(queueId)
    }

    function _pay(units, count) {
        if (input !== null)
            input.pay(units, count)
    }

    function _handleOption() {
        optionDialog.show(helper.contact)
    }
    function _handleShareAccount() {
        Share.text(helper.addressText, "Tovin Account")
    }

    function _openAttachment(row, fileData, fileName, mimeType, fileLength) {
        if (fileData !== undefined && fileData !== null) {
            viewer.viewOrOpenFile(fileData, fileName, mimeType)
            return
        }
        // Not decrypted with the page (only pictures are): decrypt it now.
        viewer.offerFile(fileName, mimeType, fileLength)
        _pendingDecryption = provider.decryptAttachment(row)
        if (_pendingDecryption < 0)
            viewer.fileFailed("")
    }

    // The message menu's actions reuse the bubble's own paths: Open shows a picture in the
    // viewer, Save as… goes through the viewer's save dialog (a file not decrypted with the page is
    // decrypted first).
    function _showMessageMenu(bubble, row, x, y, fromKeyboard) {
        list.currentIndex = row
        _menuMessage = { row: row, text: bubble.text, fileName: bubble.fileName, mimeType: bubble.mimeType,
                         fileLength: Math.max(0, bubble.fileLength), fileData: bubble.fileData }
        messageMenu.show(bubble.background, x, y, bubble.isAttachment, bubble.fileName, bubble.mimeType, fromKeyboard)
    }
    function _messageAction(action) {
        const m = _menuMessage
        if (m === null)
            return
        if (action === "copy") {
            Clipboard.setText(m.text)
            Notices.showShort(I18n.tr("copied_to_clipboard"))
        } else if (action === "open") {
            _openAttachment(m.row, m.fileData, m.fileName, m.mimeType, m.fileLength)
        } else if (action === "save") {
            if (m.fileData !== undefined && m.fileData !== null) {
                viewer.saveFile(m.fileData, m.fileName, m.mimeType)
                return
            }
            viewer.saveWhenDecrypted(m.fileName, m.mimeType, m.fileLength)
            _pendingDecryption = provider.decryptAttachment(m.row)
            if (_pendingDecryption < 0)
                viewer.fileFailed("")
        }
    }
    // A link of a message: asked first, with the address it really opens.
    function _openLink(text, index) {
        const address = UiFormat.linkAddress(text, index)
        if (address.length > 0)
            linkDialog.show(address, UiFormat.linkHost(text, index))
    }
    // The jump button, End in the list, Ctrl+End: to the newest message. Pressed from the
    // keyboard, the button goes away under the focus: the field takes it.
    function _jumpToNewest() {
        const fromButton = jumpButton.activeFocus
        list.keeper.jumpToNewest()
        if (fromButton)
            inputBar.focusField()
    }

    Connections {
        target: chat.input
        function onNotice(text) {
            messageBar.display(text, false)
        }
        function onTextSendFinished(error) {
            if (error.length === 0) {
                inputBar.clear()
                list.keeper.bringNewest()
            } else if (chat.StackView.status !== StackView.Inactive) {
                // The field keeps its text.
                messageBar.display(error, false)
            }
        }
        function onPaymentSendFinished(error) {
            if (error.length > 0 && chat.StackView.status !== StackView.Inactive)
                messageBar.display(error, false)
        }
        function onAttachmentSendFinished(error) {
            if (error.length > 0)
                messageBar.display(error, false)
            else
                list.keeper.bringNewest()
        }
    }
    Connections {
        target: chat.provider
        // Said to a screen reader: a message came in.
        function onMessagesArrived(count) {
            announcer.text = ""
            announcer.text = I18n.tr("message_arrived_from").arg(UiFormat.isolated(chat.chatTitle))
        }
        function onAttachmentDecrypted(requestId, data, error) {
            if (requestId !== chat._pendingDecryption)
                return
            chat._pendingDecryption = -1
            if (error.length > 0)
                viewer.fileFailed(error)
            else
                viewer.fileReady(data)
        }
    }

    // The user sees the chat only while its page is in front of a shown, focused window; what
    // arrives otherwise stays unread.
    Binding {
        target: chat.provider
        property: "attended"
        when: chat.provider !== null
        value: chat.Window.active && chat.Window.visibility !== Window.Hidden
            && chat.Window.visibility !== Window.Minimized
            && (chat.StackView.view === null || chat.StackView.status === StackView.Active)
    }

    StackView.onRemoved: helper.dispose()
    StackView.onActivated: DesktopIntegration.chatOpened(helper.contactAddress)
    StackView.onDeactivated: {
        DesktopIntegration.chatClosed(helper.contactAddress)
        if (input !== null)
            input.saveDraft()
    }
    Component.onDestruction: helper.dispose()
    // With the search bar open, Escape is the bar's (stop, then close); after that it leaves.
    Keys.onEscapePressed: {
        if (titleBar.searchBar.open)
            titleBar.searchBar.handleEscape()
        else
            Navigation.pop()
    }
    Component.onCompleted: {
        // The text left unsent last time.
        if (input !== null && input.draft !== "") {
            inputBar.text = input.draft
            inputBar.field.cursorPosition = inputBar.text.length
        }
        inputBar.focusField()
        if (revealQuery !== "")
            titleBar.searchBar.showFor(revealQuery, revealTxid)
    }
    Shortcut {
        sequences: ["Ctrl+End"]
        enabled: jumpButton.visible
        onActivated: chat._jumpToNewest()
    }
    Shortcut {
        sequences: ["Ctrl+Home"]
        enabled: list.visible
        onActivated: list.keeper.jumpToOldest()
    }

    background: Rectangle { color: AppTheme.windowBackground }

    header: ChatTitleBar {
        id: titleBar
        title: helper.title
        addressText: helper.addressText
        avatarIndex: helper.avatarIndex
        canPay: chat.canPay
        payUnavailable: chat.input !== null ? chat.input.payUnavailable : ""
        busy: chat.busy
        active: chat.StackView.status === StackView.Active
        search: chat.search
        view: list
        onBackRequested: Navigation.pop()
        onPayRequested: chat._handlePay()
        onOptionRequested: chat._handleOption()
        onShareRequested: chat._handleShareAccount()
        onSearchClosed: inputBar.focusField()
    }

    // ---- the messages
    Item {
        id: area
        anchors.fill: parent

        BusyIndicator {
            objectName: "loadingIndicator"
            anchors.centerIn: parent
            running: visible
            visible: chat.provider !== null && chat.provider.isLoading && chat.messageCount === 0
        }

        Column {
            objectName: "emptyState"
            anchors.centerIn: parent
            spacing: 12
            visible: chat.provider !== null && !chat.provider.isLoading && chat.messageCount === 0
            MaterialIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                glyph: ChatTheme.chatBubble
                size: ChatTheme.emptyIconSize
                color: AppTheme.textSecondary
                opacity: 0.6
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                // The same text in every language.
                text: "End-to-end encrypted chat"
                color: AppTheme.textSecondary
                font.pixelSize: AppTheme.bodySize + 1
            }
        }

        ChatMessageList {
            id: list
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            // While the jump button shows, the list ends above it.
            anchors.bottomMargin: list.keeper.room
            visible: chat.messageCount > 0
            topMargin: 12 + offlineBar.height
            provider: chat.provider
            search: chat.search
            senderName: chat.chatTitle
            maxBubbleWidth: chat.width * ChatTheme.maxBubbleFraction
            connected: chat.client === null || chat.client.statusName === "connected"
            jumpButtonRoom: area.height - jumpButton.y + 16
            onNewestRequested: chat._jumpToNewest()
            onLinkOpened: (text, linkIndex) => chat._openLink(text, linkIndex)
            onMenuRequested: (bubble, row, x, y, fromKeyboard) => chat._showMessageMenu(bubble, row, x, y, fromKeyboard)
            onAttachmentOpened: (row, fileData, fileName, mimeType, fileLength) =>
                chat._openAttachment(row, fileData, fileName, mimeType, fileLength)
            onRetryRequested: queueId => chat._retry(queueId)
            onDiscardRequested: queueId => chat._discard(queueId)
        }

        // Over the top of the conversation while not connected: what is sent now waits for the
        // connection. The list keeps its place, so the newest message does not move; its top
        // margin lets the oldest one be scrolled out from under the bar.
        OfflineBar {
            id: offlineBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: implicitHeight
            z: 5
            client: chat.client
        }

        // Not seen: what a screen reader announces (an alert whose words change).
        Item {
            id: announcer
            objectName: "announcer"
            property string text
            width: 1
            height: 1
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        JumpToNewestButton {
            id: jumpButton
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.bottom: parent.bottom
            anchors.bottomMargin: messageBar.visible ? messageBar.height + 24 : 16
            z: 6
            visible: list.keeper.jumpShown
            count: list.keeper.arrivedWhileUp
            onClicked: chat._jumpToNewest()
        }

        ChatMessageBar {
            id: messageBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 12
            z: 10
            onActionTriggered: AttachmentFiles.shareWrittenFile(messageBar.sharePath)
            property string sharePath
        }

        // Dropping a file onto the chat attaches it.
        DropArea {
            id: drop
            objectName: "dropArea"
            anchors.fill: parent
            keys: ["text/uri-list"]
            onDropped: drop => {
                if (drop.hasUrls && drop.urls.length > 0) {
                    drop.accept(Qt.CopyAction)
                    chat._handleDroppedUrls(drop.urls)
                }
            }
        }
        Rectangle {
            objectName: "dropVeil"
            anchors.fill: parent
            visible: drop.containsDrag
            color: AppTheme.dropVeil
            border.width: 2
            border.color: AppTheme.primary
            radius: 12
            Label {
                anchors.centerIn: parent
                text: I18n.tr("attachment_drop")
                color: AppTheme.primary
                font.pixelSize: AppTheme.headingSize
                font.weight: Font.DemiBold
            }
        }
    }

    // ---- the input bar
    footer: ChatInputBar {
        id: inputBar
        isSending: chat.busy
        onSendRequested: chat._handleSendMessage()
        onAttachRequested: chat._handlePickAttachment()
        onTextChanged: if (chat.input !== null) chat.input.setDraft(text)
        onPasteAttachmentRequested: attachment => chat._handlePasteAttachment(attachment)
        onEdgeRequested: oldest => {
            if (oldest)
                list.keeper.jumpToOldest()
            else if (jumpButton.visible)
                chat._jumpToNewest()
        }
    }

    // ---- dialogs
    PayDialog {
        id: payDialog
        onFinished: result => {
            if (result)
                chat._pay(result.units, result.count)
        }
    }
    ContactOptionDialog {
        id: optionDialog
        onFinished: result => {
            if (!result)
                return
            const error = helper.saveContact(result)
            if (error.length > 0)
                messageBar.display(error, false)
        }
    }
    LinkDialog {
        id: linkDialog
        onOpenFailed: messageBar.display(I18n.tr("link_open_failed"), false)
    }
    AttachmentPreviewDialog {
        id: previewDialog
        onSendRequested: (fileUrl, bytes, name) => {
            if (chat.input !== null)
                chat.input.sendPasted(fileUrl, bytes || new ArrayBuffer(0), name)
        }
    }
    MessageMenu {
        id: messageMenu
        onTriggeredAction: action => chat._messageAction(action)
    }
    AttachmentViewer {
        id: viewer
        onMessage: (text, persistent, sharePath) => {
            messageBar.sharePath = sharePath
            messageBar.display(text, persistent, sharePath.length > 0 ? I18n.tr("attachment_share") : "")
        }
    }
    FileDialog {
        id: openDialog
        objectName: "openDialog"
        title: I18n.tr("attach_file")
        fileMode: FileDialog.OpenFile
        acceptLabel: I18n.tr("open")
        onAccepted: {
            FileDialogSupport.remember(FileDialogSupport.AttachFile, selectedFile)
            chat._sendFileUrl(selectedFile)
        }
    }
}
