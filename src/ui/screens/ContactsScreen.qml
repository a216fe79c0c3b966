import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The contacts tab: search and group switch on top, the current group's contacts (or an empty
// state), a floating add button, and the add-contact dialog. All state lives in ContactsProvider
// and AppState; tapping a row opens the chat page on top of the main screen.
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
    property url chatPageUrl: "qrc:/qt/qml/Ostrel/screens/ChatScreen.qml"
    readonly property bool empty: !results || results.count === 0

    function _showAddContactDialog() {
        addDialog.open()
    }
    function _showGroupDialog() {
        // Qt 6.4's qmllint has no type for a qint64 property; QML reads it as a number.
        pinDialog.show(I18n.tr("change_group"), I18n.tr("changed_to_group_title"), AppState.groupId) // qmllint disable type
    }
    function _openChat(row) {
        list.currentIndex = row
        AppState.refreshGroupTimer()
        Navigation.push(chatPageUrl, { contact: results.get(row) })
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
            placeholderText: I18n.tr("search_contacts")
            clearLabel: I18n.tr("clear_search")
            Component.onCompleted: text = screen.provider.searchQuery
            onTextChanged: if (text !== screen.provider.searchQuery) screen.provider.setSearchQuery(text)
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
            text: "G" + AppState.groupId // qmllint disable type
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
        anchors.bottom: parent.bottom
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
        // Room below the last row for the floating button.
        footer: Item { width: 1; height: 88 }

        // This component reaches ids of the file around it. qmllint asks for pragma ComponentBehavior:
        // Bound for that, but on Qt 6.4 bound components fail to be made by list headers and by a
        // style's popup list, so the check is off for this block.
        // qmllint disable unqualified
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

            // Ids inside the content are meant: aliases and bindings reach them, so it is made with the control.
            contentItem: RowLayout { // qmllint disable deferred-property-id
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
                            Layout.preferredWidth: Math.max(20, badgeText.implicitWidth + 12)
                            radius: 10
                            color: screen.dialogTheme.badge
                            Label {
                                id: badgeText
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
        // qmllint enable unqualified
    }

    // No contacts in this group (or none matching the search).
    ColumnLayout {
        objectName: "emptyState"
        anchors.centerIn: parent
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
            text: screen.provider.searchQuery.length > 0 // qmllint disable type
                ? I18n.tr("no_contacts_match").arg(UiFormat.isolated(screen.provider.searchQuery))
                : I18n.tr("no_contacts_in_group").arg(AppState.groupId) // qmllint disable type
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
            AppState.groupId = value
            Notices.showShort(I18n.tr("changed_to_group") + ": " + AppState.groupId)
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
