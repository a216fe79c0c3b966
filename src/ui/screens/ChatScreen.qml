import QtQuick
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Ostrel

// The page of one chat, opened over the main window from the contacts tab with
//   Navigation.push(chatPage, { contact: ContactsProvider.get(row) })   // chatPage: Component { ChatScreen {} }
// (or { contactAddress: <32 bytes or address text> }). Title bar with avatar, title, address, pay
// and menu; the conversation, newest at the bottom; the input bar. The page's ChatProvider lives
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

    readonly property var provider: helper.provider
    readonly property ChatInputController input: helper.input
    readonly property ChatSearch search: helper.search
    readonly property alias searchBar: searchBar
    readonly property alias helper: helper
    readonly property alias messageList: list
    readonly property alias inputBar: inputBar
    readonly property alias messageBar: messageBar
    readonly property alias viewer: viewer
    readonly property alias payDialog: payDialog
    readonly property alias optionDialog: optionDialog
    readonly property alias linkDialog: linkDialog
    readonly property alias previewDialog: previewDialog
    readonly property alias messageMenu: messageMenu
    readonly property alias jumpButton: jumpButton
    readonly property alias scrollBar: scrollBar
    // True while a send of this page is out.
    readonly property bool busy: input !== null && input.busy
    readonly property bool isSending: busy
    readonly property bool canPay: client !== null && input !== null && input.offersPayment(client.payableBalance)
    readonly property int messageCount: provider !== null ? provider.count : 0
    readonly property string chatTitle: helper.title
    property int _pendingDecryption: -1
    // Whether the newest message was in view when the user or the page last scrolled: then the
    // list keeps to its bottom when messages arrive or its height changes (a growing input bar).
    property bool _atNewest: true
    property real _listHeight: 0
    // Messages that arrived while the list was scrolled up (the jump button's count).
    property int _arrivedWhileUp: 0
    // The first page has been placed (at the "New messages" line when there is one).
    property bool _unreadPlaced: false
    // The message the message menu was opened for.
    property var _menuMessage: null
    property bool _landOnNewest: false
    // Where the list is placed once the page a jump asked for is in: "oldest", "newest" or "".
    property string _landing: ""
    on_AtNewestChanged: if (_atNewest) _arrivedWhileUp = 0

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
    function _jumpToNewest() {
        const fromButton = jumpButton.activeFocus
        _bringNewest()
        // The moves made before the animation ran said the newest was out of view; and messages
        // made on the way may move the end, so the animation lands on it exactly.
        _atNewest = true
        _landOnNewest = true
        if (fromButton)
            inputBar.focusField()
    }
    // Opened with unread messages: the "New messages" line at the top of the view.
    function _placeFirstUnread() {
        const row = provider !== null ? provider.firstUnreadRow : -1
        if (row < 0 || list.count === 0)
            return
        list.positionViewAtIndex(row, ListView.End)
        _atNewest = _showsNewest()
        if (!_atNewest)
            _arrivedWhileUp = row + 1
    }
    // Messages still taking their height (pictures) move what the first placing computed: once
    // they have, place the line again unless the user has begun to scroll.
    Timer {
        id: unreadSettle
        interval: 250
        onTriggered: if (!list.moving && !list.dragging) chat._placeFirstUnread()
    }

    // Paging: near the oldest loaded message (the top), ask for older ones; near the newest
    // loaded one while the list does not reach the newest, for newer ones. Asked again whenever a
    // page is in, so a page that leaves the view near its edge (or does not fill it) is followed
    // by the next.
    function _onScroll() {
        if (provider === null || list.count === 0)
            return
        if (provider.hasMoreBefore && list.contentY - list.originY <= ChatTheme.pagingThreshold)
            provider.loadMoreBefore()
        if (provider.hasMoreAfter
                && list.originY + list.contentHeight - list.contentY - list.height <= ChatTheme.pagingThreshold)
            provider.loadMoreAfter()
    }
    // The newest message of the conversation is in view, its bottom too (newest at the bottom:
    // the content ends at 0; the bottom margin may show below it or not).
    function _showsNewest() {
        return (provider === null || !provider.hasMoreAfter)
            && list.contentY + list.height >= list.originY + list.contentHeight - 1
    }
    // Ctrl+Home, or the scroll bar dragged to its top: the oldest message, without reading
    // everything in between.
    function _jumpToOldest() {
        if (provider === null || list.count === 0)
            return
        scrollAnimation.stop()
        if (provider.hasMoreBefore) {
            _landing = "oldest"
            provider.showOldest()
        } else {
            list.positionViewAtEnd()
        }
    }
    // To the newest message: scrolled there, or, while the list holds older messages only, the
    // newest page in their place.
    function _bringNewest() {
        if (provider !== null && provider.hasMoreAfter) {
            scrollAnimation.stop()
            _landing = "newest"
            provider.showNewest()
            _atNewest = true
            return
        }
        _scrollToNewest()
    }
    function _land() {
        const where = _landing
        _landing = ""
        if (where === "oldest") {
            list.positionViewAtEnd()
            _atNewest = _showsNewest()
        } else if (where === "newest") {
            list.positionViewAtBeginning()
            _atNewest = true
        }
    }
    // The scroll bar held at one of its ends: a jump there.
    function _onScrollBarMoved(bar) {
        if (!bar.pressed || provider === null || provider.isLoading)
            return
        if (bar.position <= 0 && provider.hasMoreBefore)
            _jumpToOldest()
        else if (bar.position + bar.size >= 1 && provider.hasMoreAfter)
            _bringNewest()
    }
    // After a change of height: at once, also in the middle of a scroll there. That scroll's end
    // was measured for the old height; following it, the newest would sit under a growing input
    // bar until it caught up.
    function _keepNewestInView() {
        if (list.count === 0)
            return
        scrollAnimation.stop()
        list.positionViewAtBeginning()
    }
    function _scrollToNewest() {
        if (list.count > 0) {
            scrollAnimation.stop()
            const from = list.contentY
            list.positionViewAtBeginning()
            const to = list.contentY
            list.contentY = from
            scrollAnimation.from = from
            scrollAnimation.to = to
            scrollAnimation.start()
        }
        // Only now: the measuring moves above pass through onContentYChanged, and the one back
        // to where the list was would leave the page thinking the user is away from the newest.
        _atNewest = true
    }

    Connections {
        target: chat.input
        function onNotice(text) {
            messageBar.display(text, false)
        }
        function onTextSendFinished(error) {
            if (error.length === 0) {
                inputBar.clear()
                chat._bringNewest()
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
                chat._bringNewest()
        }
    }
    Connections {
        target: chat.provider
        ignoreUnknownSignals: true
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
        // A message that arrives while the newest one is in view comes into view too; scrolled
        // up to read older ones, the user stays where they are.
        function onRowsInserted(parent, first, last) {
            if (first === 0 && chat._atNewest)
                // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a method.
                Qt.callLater(chat._scrollToNewest) // qmllint disable type
            else if (first === 0 && !chat.provider.hasMoreAfter) // not a page toward the newest
                chat._arrivedWhileUp += last - first + 1
        }
        function onHasMoreAfterChanged() {
            if (!scrollAnimation.running)
                chat._atNewest = chat._showsNewest()
        }
        function onMessagesApplied() {
            if (chat._landing !== "" && !chat.provider.isLoading)
                chat._land()
            if (!chat._unreadPlaced && !chat.provider.isLoading) {
                chat._unreadPlaced = true
                // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a method.
                Qt.callLater(chat._placeFirstUnread) // qmllint disable type
                if (chat.provider.firstUnreadRow >= 0)
                    unreadSettle.start()
            }
            // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a method.
            Qt.callLater(chat._onScroll) // qmllint disable type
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
        if (searchBar.open)
            searchBar.handleEscape()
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
            searchBar.showFor(revealQuery, revealTxid)
    }
    Shortcut {
        sequences: ["Ctrl+End"]
        enabled: jumpButton.visible
        onActivated: chat._jumpToNewest()
    }
    Shortcut {
        sequences: ["Ctrl+Home"]
        enabled: list.visible
        onActivated: chat._jumpToOldest()
    }

    background: Rectangle { color: AppTheme.windowBackground }

    // ---- title bar
    header: Rectangle {
        objectName: "chatTitleBar"
        implicitHeight: 64 + searchBar.implicitHeight
        color: AppTheme.appBarBackground

        Shortcut {
            sequence: "Ctrl+F"
            enabled: chat.StackView.status === StackView.Active
            onActivated: searchBar.show()
        }

        RowLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 64
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            spacing: 8

            IconButton {
                objectName: "backButton"
                glyph: ChatTheme.back
                label: I18n.tr("chat_back")
                onClicked: Navigation.pop()
            }
            AvatarWidget {
                objectName: "chatAvatar"
                index: helper.avatarIndex
                size: ChatTheme.avatarSize
                radius: ChatTheme.avatarRadius
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 4
                spacing: 0
                Label {
                    objectName: "chatTitle"
                    Layout.fillWidth: true
                    text: helper.title
                    textFormat: Text.PlainText
                    color: AppTheme.appBarText
                    font.pixelSize: AppTheme.appBarTitleSize - 1
                    font.bold: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Label {
                    objectName: "chatAddress"
                    Layout.fillWidth: true
                    text: helper.addressText
                    color: AppTheme.textSecondary
                    font.pixelSize: AppTheme.smallSize - 1
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            IconButton {
                objectName: "searchButton"
                glyph: searchBar.searchGlyph
                label: I18n.tr("search_chat")
                onClicked: searchBar.show()
            }
            IconButton {
                objectName: "payButton"
                visible: chat.canPay
                // Payments are built at once: offline or catching up the button says why it is off.
                readonly property string unavailable: chat.input !== null ? chat.input.payUnavailable : ""
                enabled: !chat.busy && unavailable === ""
                glyph: ChatTheme.payment
                label: unavailable !== "" ? unavailable : I18n.tr("pay")
                onClicked: chat._handlePay()
            }
            IconButton {
                id: menuButton
                objectName: "menuButton"
                glyph: ChatTheme.moreVert
                label: I18n.tr("chat_menu")
                // The tip would lie over the menu's first entry.
                ToolTip.visible: hovered && !menu.visible
                onClicked: menu.open()
                Menu {
                    id: menu
                    objectName: "chatMenu"
                    Accessible.name: I18n.tr("chat_menu")
                    y: menuButton.height
                    x: menuButton.width - width
                    // A popup does not take the page's theme by itself.
                    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
                    background: Rectangle {
                        implicitWidth: 220
                        color: AppTheme.popupBackground
                        radius: 8
                        border.width: AppTheme.dark ? 1 : 0
                        border.color: AppTheme.divider
                    }
                    MenuItem {
                        objectName: "optionItem"
                        text: I18n.tr("contact_option")
                        icon.color: AppTheme.text
                        contentItem: MenuRow { glyph: ChatTheme.tune; text: I18n.tr("contact_option") }
                        onTriggered: chat._handleOption()
                    }
                    MenuItem {
                        objectName: "shareItem"
                        text: I18n.tr("share_account")
                        contentItem: MenuRow { glyph: ChatTheme.share; text: I18n.tr("share_account") }
                        onTriggered: chat._handleShareAccount()
                    }
                }
            }
        }
        ChatSearchBar {
            id: searchBar
            anchors.left: parent.left
            anchors.right: parent.right
            y: 64
            height: implicitHeight
            search: chat.search
            view: list
            onClosed: inputBar.focusField()
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: AppTheme.divider
        }
    }

    component MenuRow: Row {
        property string glyph
        property string text
        spacing: 12
        leftPadding: 4
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            glyph: parent.glyph
            size: 20
            color: AppTheme.textSecondary
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.text
            color: AppTheme.text
            font.pixelSize: AppTheme.bodySize
        }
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

        ListView {
            id: list
            objectName: "messageList"
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            visible: chat.messageCount > 0
            model: chat.provider
            // The newest message (row 0) at the bottom.
            verticalLayoutDirection: ListView.BottomToTop
            spacing: 8
            topMargin: 12 + offlineBar.height
            bottomMargin: 12
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // Tab reaches the messages; arrows walk them, the menu key opens a message's menu.
            activeFocusOnTab: true
            keyNavigationEnabled: true
            // Reached from the keyboard, the newest message takes the focus.
            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
            Keys.onPressed: event => {
                if (event.key === Qt.Key_End && jumpButton.visible) {
                    chat._jumpToNewest()
                    event.accepted = true
                } else if (event.key === Qt.Key_Home) {
                    chat._jumpToOldest()
                    event.accepted = true
                }
            }
            reuseItems: false
            ScrollBar.vertical: ScrollBar {
                id: scrollBar
                objectName: "messageScrollBar"
                onPositionChanged: chat._onScrollBarMoved(scrollBar)
                onPressedChanged: chat._onScrollBarMoved(scrollBar)
            }
            onContentYChanged: {
                // A move that a change of height made, or the page's own scrolling, says nothing
                // about where the user wants to be.
                if (height === chat._listHeight && !scrollAnimation.running)
                    chat._atNewest = chat._showsNewest()
                chat._onScroll()
            }
            onHeightChanged: {
                chat._listHeight = height
                if (chat._atNewest)
                    // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a method.
                    Qt.callLater(chat._keepNewestInView) // qmllint disable type
            }

            NumberAnimation {
                id: scrollAnimation
                target: list
                property: "contentY"
                duration: 300
                easing.type: Easing.OutCubic
                onFinished: {
                    if (chat._landOnNewest)
                        list.positionViewAtBeginning()
                    chat._landOnNewest = false
                }
            }

            // This component reaches ids of the file around it. qmllint asks for pragma ComponentBehavior:
            // Bound for that, but on Qt 6.4 bound components fail to be made by list headers and by a
            // style's popup list, so the check is off for this block.
            // qmllint disable unqualified
            delegate: ChatBubble {
                id: bubbleDelegate
                required property int index
                required property var model
                focus: ListView.isCurrentItem
                row: index
                Component.onCompleted: bubbleDelegate.placeForReading()
                dayLabel: model.dayLabel || ""
                unreadLine: model.firstUnread === true
                onLinkActivated: linkIndex => chat._openLink(text, linkIndex)
                onMenuRequested: (x, y, fromKeyboard) => chat._showMessageMenu(bubbleDelegate, index, x, y, fromKeyboard)
                width: ListView.view.width
                maxWidth: chat.width * ChatTheme.maxBubbleFraction
                isSent: model.isSent
                senderName: chat.chatTitle
                isAttachment: model.isAttachment
                text: model.text || ""
                fileName: model.fileName || ""
                mimeType: model.mimeType || ""
                // A queued file whose bytes are gone has no size.
                fileLength: model.fileLength !== undefined && model.fileLength !== null ? model.fileLength : -1
                fileData: model.fileData
                stamp: model.stamp
                // A send cut off by a lost connection waits for it as the sends behind it do.
                readonly property bool cutOff: model.delivery === Delivery.Sending && chat.client !== null
                    && chat.client.statusName !== "connected"
                delivery: cutOff ? Delivery.Waiting : model.delivery
                deliveryReason: cutOff ? Delivery.Connection : model.deliveryReason
                deliveryFloors: model.deliveryFloors
                searchHit: chat.search !== null && chat.search.current >= 0 && chat.search.currentRow === index
                searchRanges: searchHit && !model.isAttachment ? chat.search.matchRanges(model.text || "") : []
                onRetryRequested: chat._retry(model.queueId)
                onDiscardRequested: chat._discard(model.queueId)
                onAttachmentActivated: chat._openAttachment(index, model.fileData, fileName, mimeType, Math.max(0, fileLength))
            }
            // qmllint enable unqualified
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
            visible: list.visible && !chat._atNewest
            count: chat._arrivedWhileUp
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
                chat._jumpToOldest()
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
