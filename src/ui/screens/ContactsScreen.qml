pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The contacts tab: search and group switch on top, the current group's contacts (or an empty
// state), a floating add button, and the add-contact dialog. All state lives in ContactsProvider
// and ContactGroups; tapping a row opens the chat page on top of the main screen. What is typed into
// the search field also searches the messages of every chat (GlobalSearch): the matches are
// listed below the matching contacts, grouped by contact with the words marked; Up and Down
// step through them, Enter or a click opens the chat at the match.
Item {
    id: screen

    // The list model: the program's ContactsProvider, or a stand-in list a test hands in with
    // the same roles, searchQuery, setSearchQuery() and addContact().
    property var provider: ContactsProvider
    // The rows listed: the provider's search results; a stand-in without them is listed whole.
    readonly property var results: provider && provider.searchResults ? provider.searchResults : provider
    readonly property DialogStyle dialogTheme: DialogStyle {}
    readonly property alias addContactDialog: addDialog
    readonly property alias groupDialog: pinDialog
    // The page a row opens, with { contact: the row's fields }.
    property Component chatPage: Component { ChatScreen {} }
    readonly property bool empty: !results || results.count === 0
    // The search across all chats, or a stand-in a test hands in with the same properties,
    // find(), refreshIndex(), get() and matchRanges().
    property var messageSearch: GlobalSearch
    readonly property bool searchingMessages: messageSearch !== null && search.text.trim().length > 0
    readonly property alias searchField: search
    readonly property alias messageResults: messages
    readonly property string messageStatus: messageSearch === null ? ""
        : !messageSearch.available ? I18n.tr("search_all_locked")
        : messageSearch.running ? I18n.tr("search_all_running")
        : messageSearch.count === 0 ? I18n.tr("search_all_none")
        : _matchesText(messageSearch.count)
    // Until every message is indexed: how far that is.
    readonly property string indexingText: messageSearch === null || messageSearch.indexingDone
        || messageSearch.total <= 0 ? ""
        : I18n.tr("search_all_indexing").arg(Number(messageSearch.indexed).toLocaleString(Qt.locale(), "f", 0))
                                         .arg(Number(messageSearch.total).toLocaleString(Qt.locale(), "f", 0))

    function _matchesText(count) {
        return count === 1 ? I18n.tr("search_all_one_match") : I18n.tr("search_all_matches").arg(count)
    }
    function focusSearch() {
        search.forceActiveFocus()
        search.selectAll()
    }
    function _openMessage(row) {
        const hit = messageSearch.get(row)
        if (hit.txid === undefined)
            return
        messages.currentIndex = row
        ContactGroups.refreshGroupTimer()
        Navigation.push(chatPage, { contactAddress: hit.contactAddress, revealQuery: messageSearch.query,
                                       revealTxid: hit.txid })
    }

    function _showAddContactDialog() {
        addDialog.open()
    }
    function _showGroupDialog() {
        // Qt 6.4's qmllint has no type for a qint64 property; QML reads it as a number.
        pinDialog.show(I18n.tr("change_group"), I18n.tr("changed_to_group_title"), ContactGroups.groupId) // qmllint disable type
    }
    function _openChat(row) {
        list.currentIndex = row
        ContactGroups.refreshGroupTimer()
        Navigation.push(chatPage, { contact: results.get(row) })
    }
    function _enterFromField(event) {
        event.accepted = screen.searchingMessages
        if (!event.accepted)
            return
        // Words typed but not searched yet are searched now.
        if (typing.running) {
            typing.stop()
            messageSearch.find(search.text)
            return
        }
        if (messages.currentIndex >= 0)
            _openMessage(messages.currentIndex)
    }
    // "MM-dd HH:mm" in local time; nothing before the first activity.
    function _timeText(ms) {
        return ms >= 1 ? Qt.formatDateTime(new Date(ms), "MM-dd HH:mm") : ""
    }

    // Search field and group button.
    RowLayout {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 8

        IconTextField {
            id: search
            objectName: "searchField"
            Layout.fillWidth: true
            glyph: ContactIcons.search
            placeholderText: I18n.tr("search_all_placeholder")
            clearLabel: I18n.tr("clear_search")
            Component.onCompleted: text = screen.provider.searchQuery
            onTextChanged: {
                if (text !== screen.provider.searchQuery)
                    screen.provider.setSearchQuery(text)
                if (screen.messageSearch === null)
                    return
                if (text.trim().length === 0) {
                    typing.stop()
                    screen.messageSearch.find("")
                } else {
                    typing.restart()
                }
            }
            onActiveFocusChanged: if (activeFocus && screen.messageSearch !== null) screen.messageSearch.refreshIndex()
            // The message matches are stepped from the field, so typing goes on meanwhile.
            Keys.onDownPressed: event => {
                event.accepted = screen.searchingMessages
                if (event.accepted)
                    messages.incrementCurrentIndex()
            }
            Keys.onUpPressed: event => {
                event.accepted = screen.searchingMessages
                if (event.accepted)
                    messages.decrementCurrentIndex()
            }
            Keys.onReturnPressed: event => screen._enterFromField(event)
            Keys.onEnterPressed: event => screen._enterFromField(event)

            // Searching after a short pause in typing, not at every key.
            Timer {
                id: typing
                interval: 120
                onTriggered: screen.messageSearch.find(search.text)
            }
        }
        Button {
            id: groupButton
            objectName: "groupButton"
            Layout.preferredHeight: screen.dialogTheme.fieldHeight
            flat: true
            leftPadding: 14
            rightPadding: 16
            topInset: 0
            bottomInset: 0
            // Qt 6.4's qmllint has no type for a qint64 property; QML reads it as a number.
            text: "G" + ContactGroups.groupId // qmllint disable type
            font.capitalization: Font.MixedCase
            Accessible.name: I18n.tr("change_group") + " " + text
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: I18n.tr("change_group")
            onClicked: screen._showGroupDialog()
            background: Rectangle {
                radius: AppTheme.buttonRadius
                color: groupButton.down ? screen.dialogTheme.primaryContainer : "transparent"
                border.width: groupButton.activeFocus ? 2 : 1
                border.color: groupButton.activeFocus ? AppTheme.primary : screen.dialogTheme.tileBorder
            }
            contentItem: Row {
                spacing: 6
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: ContactIcons.group
                    size: 20
                    color: AppTheme.primary
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: groupButton.text
                    color: AppTheme.primary
                    font.pixelSize: AppTheme.bodySize
                    font.weight: Font.DemiBold
                }
            }
        }
    }

    ListView {
        id: list
        objectName: "contactsList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: screen.searchingMessages ? messagePane.top : parent.bottom
        anchors.topMargin: 8
        visible: !screen.empty
        clip: true
        model: screen.results
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // One stop of the Tab chain: the arrows pick a row, Enter or Space opens its chat.
        activeFocusOnTab: true
        keyNavigationEnabled: true
        Keys.onReturnPressed: if (currentIndex >= 0) screen._openChat(currentIndex)
        Keys.onEnterPressed: if (currentIndex >= 0) screen._openChat(currentIndex)
        Keys.onSpacePressed: if (currentIndex >= 0) screen._openChat(currentIndex)
        // Rows that arrived after the list was made leave it without a current row.
        onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
        Accessible.role: Accessible.List
        Accessible.name: I18n.tr("contacts")
        // Room below the last row for the floating button (not needed above the message matches).
        // A margin, not a footer: on Qt 6.4 a bound component cannot be a list's header or footer.
        bottomMargin: screen.searchingMessages ? 0 : 88

        delegate: ItemDelegate {
            id: row
            required property int index
            required property string displayName
            required property string addressText
            required property int unreadCount
            required property int avatarIndex
            required property double lastTime

            objectName: "contactRow" + index
            width: ListView.view.width
            height: 72
            leftPadding: 16
            rightPadding: 16
            Accessible.name: UiFormat.isolated(displayName) + (unreadCount > 0 ? ", " + unreadCount : "")
            // The list holds the focus; a row only shows that it is the current one.
            focusPolicy: Qt.NoFocus
            onClicked: screen._openChat(index)

            FocusRing {
                objectName: "focusRing"
                gap: -2
                shown: row.ListView.isCurrentItem && row.ListView.view.activeFocus
            }

            contentItem: RowLayout {
                spacing: 16
                AvatarWidget {
                    objectName: "avatar"
                    index: row.avatarIndex
                    size: 48
                    radius: 12
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Label {
                            objectName: "title"
                            Layout.fillWidth: true
                            text: row.displayName
                            textFormat: Text.PlainText
                            color: AppTheme.text
                            font.pixelSize: AppTheme.bodySize + 1
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Label {
                            objectName: "time"
                            visible: row.lastTime >= 1
                            text: screen._timeText(row.lastTime)
                            color: AppTheme.textSecondary
                            font.pixelSize: AppTheme.smallSize
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Label {
                            objectName: "address"
                            Layout.fillWidth: true
                            text: row.addressText
                            color: AppTheme.textSecondary
                            font.pixelSize: AppTheme.smallSize
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Rectangle {
                            objectName: "unreadBadge"
                            visible: row.unreadCount >= 1
                            Layout.preferredHeight: 20
                            Layout.preferredWidth: Math.max(20, childrenRect.width + 12)
                            radius: 10
                            color: screen.dialogTheme.badge
                            Label {
                                anchors.centerIn: parent
                                text: row.unreadCount
                                color: screen.dialogTheme.badgeText
                                font.pixelSize: AppTheme.smallSize - 1
                                font.bold: true
                            }
                        }
                    }
                }
            }
            // Divider from the text column on, right of the avatars.
            Rectangle {
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 16 + 48 + 16
                height: 1
                color: AppTheme.divider
                visible: row.ListView.view !== null && row.index < row.ListView.view.count - 1
            }
        }
    }

    // The messages of every chat that hold the words: below the matching contacts, which keep at
    // most two fifths of the height.
    Rectangle {
        id: messagePane
        objectName: "messageSearchPane"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: screen.searchingMessages
        readonly property real contactsHeight: screen.empty ? emptyState.implicitHeight + 32
            : Math.min(list.contentHeight, (screen.height - bar.height) * 0.4)
        height: visible ? screen.height - bar.y - bar.height - 8 - contactsHeight : 0
        color: "transparent"

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            height: 1
            color: AppTheme.divider
        }
        ColumnLayout {
            id: paneHeading
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 16
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: I18n.tr("search_all_messages")
                    color: AppTheme.primary
                    font.pixelSize: AppTheme.bodySize
                    font.weight: Font.DemiBold
                }
                Label {
                    objectName: "messageSearchStatus"
                    text: screen.messageStatus
                    color: AppTheme.textSecondary
                    font.pixelSize: AppTheme.smallSize
                }
            }
            Label {
                objectName: "messageSearchProgress"
                visible: text !== ""
                text: screen.indexingText
                color: AppTheme.textSecondary
                font.pixelSize: AppTheme.smallSize
            }
        }

        ListView {
            id: messages
            objectName: "messageResults"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: paneHeading.bottom
            anchors.bottom: parent.bottom
            anchors.topMargin: 8
            clip: true
            model: screen.searchingMessages ? screen.messageSearch : null
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            activeFocusOnTab: true
            keyNavigationEnabled: true
            highlightMoveDuration: 0
            Keys.onReturnPressed: if (currentIndex >= 0) screen._openMessage(currentIndex)
            Keys.onEnterPressed: if (currentIndex >= 0) screen._openMessage(currentIndex)
            onCountChanged: currentIndex = count > 0 ? 0 : -1
            Accessible.role: Accessible.List
            Accessible.name: I18n.tr("search_all_results")
            bottomMargin: 88

            delegate: ItemDelegate {
                id: hitRow
                required property int index
                required property string contactName
                required property string snippet
                required property double stamp
                required property bool firstOfContact
                required property int contactHits
                required property bool isAttachment
                objectName: "messageResult" + index
                width: ListView.view.width
                leftPadding: 16
                rightPadding: 16
                topPadding: firstOfContact ? 10 : 4
                bottomPadding: 6
                focusPolicy: Qt.NoFocus
                highlighted: ListView.isCurrentItem
                Accessible.name: UiFormat.isolated(contactName) + ", " + snippet
                onClicked: screen._openMessage(index)

                contentItem: ColumnLayout {
                    spacing: 4
                    RowLayout {
                        visible: hitRow.firstOfContact
                        Layout.fillWidth: true
                        Label {
                            objectName: "groupHeading"
                            Layout.fillWidth: true
                            text: hitRow.contactName
                            textFormat: Text.PlainText
                            color: AppTheme.text
                            font.pixelSize: AppTheme.bodySize
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        Label {
                            text: screen._matchesText(hitRow.contactHits)
                            color: AppTheme.textSecondary
                            font.pixelSize: AppTheme.smallSize
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        MaterialIcon {
                            visible: hitRow.isAttachment
                            glyph: ContactIcons.attachment
                            size: 16
                            color: AppTheme.textSecondary
                        }
                        TextEdit {
                            objectName: "resultText"
                            Layout.fillWidth: true
                            text: hitRow.snippet
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: false
                            activeFocusOnPress: false
                            wrapMode: TextEdit.Wrap
                            color: AppTheme.text
                            font.pixelSize: AppTheme.bodySize
                            ChatSearchMarks {
                                z: -1
                                textItem: parent as TextEdit
                                ranges: screen.messageSearch !== null ? screen.messageSearch.matchRanges(hitRow.snippet) : []
                            }
                            // Clicks go to the row.
                            TapHandler { onTapped: screen._openMessage(hitRow.index) }
                        }
                        Label {
                            Layout.alignment: Qt.AlignTop
                            text: screen._timeText(hitRow.stamp)
                            color: AppTheme.textSecondary
                            font.pixelSize: AppTheme.smallSize
                        }
                    }
                }
            }
        }
    }

    // No contacts in this group (or none matching the search: then above the message matches).
    ColumnLayout {
        id: emptyState
        objectName: "emptyState"
        anchors.horizontalCenter: parent.horizontalCenter
        // One binding for both places: an anchor set to undefined leaves the item where the
        // anchor had put it, in the middle of the message matches.
        y: screen.searchingMessages ? bar.y + bar.height + 16 : (parent.height - height) / 2
        visible: screen.empty
        spacing: 12
        MaterialIcon {
            Layout.alignment: Qt.AlignHCenter
            glyph: ContactIcons.people
            size: 72
            color: AppTheme.textSecondary
            opacity: 0.6
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: I18n.tr("contacts")
            color: AppTheme.text
            font.pixelSize: AppTheme.headingSize
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "emptyText"
            Layout.alignment: Qt.AlignHCenter
            // A search that finds nobody says so; an empty group says that.
            // Qt 6.4's qmllint has no type for a qint64 property; QML reads it as a number.
            text: screen.provider.searchQuery.length > 0
                ? I18n.tr("no_contacts_match").arg(UiFormat.isolated(screen.provider.searchQuery))
                : I18n.tr("no_contacts_in_group").arg(ContactGroups.groupId) // qmllint disable type
            color: AppTheme.textSecondary
            font.pixelSize: AppTheme.bodySize
        }
        Button {
            objectName: "emptyAddButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            highlighted: true
            Material.accent: AppTheme.buttonFill
            Material.foreground: AppTheme.buttonText
            leftPadding: 16
            rightPadding: 20
            onClicked: screen._showAddContactDialog()
            Accessible.name: I18n.tr("add_contact")
            contentItem: Row {
                spacing: 8
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: ContactIcons.personAdd
                    size: 20
                    color: AppTheme.buttonText
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: I18n.tr("add_contact")
                    color: AppTheme.buttonText
                    font.pixelSize: AppTheme.bodySize
                    font.weight: Font.Medium
                }
            }
        }
    }

    RoundButton {
        id: fab
        objectName: "addFab"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        width: 60
        height: 60
        radius: 18
        highlighted: true
        Material.accent: AppTheme.buttonFill
        Material.elevation: 4
        Accessible.name: I18n.tr("add_contact")
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: I18n.tr("add_contact")
        onClicked: screen._showAddContactDialog()
        contentItem: MaterialIcon {
            glyph: ContactIcons.personAdd
            size: 26
            color: AppTheme.buttonText
        }
    }

    PinDialog {
        id: pinDialog
        onFinished: value => {
            if (value === null)
                return
            ContactGroups.groupId = value
            Notices.showShort(I18n.tr("changed_to_group") + ": " + ContactGroups.groupId)
        }
    }

    FormDialog {
        id: addDialog
        objectName: "addContactDialog"
        titleText: I18n.tr("add_contact")
        confirmText: I18n.tr("add")
        readonly property alias accountField: accountInput
        readonly property alias tagField: tagInput

        onAboutToShow: {
            accountInput.text = ""
            tagInput.text = ""
        }
        onOpened: accountInput.forceActiveFocus()
        onConfirmRequested: {
            const failure = screen.provider.addContact(accountInput.text.trim(), tagInput.text.trim())
            if (failure.length > 0)
                errorText = I18n.tr(failure)
            else
                finish(true)
        }

        Label {
            text: I18n.tr("account")
            color: AppTheme.textSecondary
            font.pixelSize: screen.dialogTheme.captionSize
            font.weight: Font.Medium
        }
        IconTextField {
            id: accountInput
            objectName: "accountField"
            Layout.fillWidth: true
            glyph: ContactIcons.key
            placeholderText: I18n.tr("account_hint")
            label: I18n.tr("account")
            focus: true
        }
        Label {
            Layout.topMargin: 4
            text: I18n.tr("tag")
            color: AppTheme.textSecondary
            font.pixelSize: screen.dialogTheme.captionSize
            font.weight: Font.Medium
        }
        IconTextField {
            id: tagInput
            objectName: "tagField"
            Layout.fillWidth: true
            glyph: ContactIcons.label
            placeholderText: I18n.tr("remark_hint")
            label: I18n.tr("tag")
        }
    }
}
