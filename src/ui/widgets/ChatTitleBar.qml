import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The title bar of a chat page: back, the contact's avatar, title and address, search, pay and
// the chat's menu (the contact's options, sharing the account); the search bar opens under it.
Rectangle {
    id: bar
    objectName: "chatTitleBar"

    property string title
    property string addressText
    property int avatarIndex: 0
    // Whether the pay button shows; while it does, why it is off ("" when it is not).
    property bool canPay: false
    property string payUnavailable
    // True while a send of the page is out: no payment can start.
    property bool busy: false
    // Ctrl+F opens the search only on the page in front.
    property bool active: true
    // What the search bar finds in and scrolls.
    property ChatSearch search: null
    property ListView view: null
    readonly property alias searchBar: searchBar

    signal backRequested()
    signal payRequested()
    signal optionRequested()
    signal shareRequested()
    signal searchClosed()

    implicitHeight: 64 + searchBar.implicitHeight
    color: AppTheme.appBarBackground

    Shortcut {
        sequence: "Ctrl+F"
        enabled: bar.active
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
            onClicked: bar.backRequested()
        }
        AvatarWidget {
            objectName: "chatAvatar"
            index: bar.avatarIndex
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
                text: bar.title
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
                text: bar.addressText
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
            visible: bar.canPay
            // Payments are built at once: offline or catching up the button says why it is off.
            enabled: !bar.busy && bar.payUnavailable === ""
            glyph: ChatTheme.payment
            label: bar.payUnavailable !== "" ? bar.payUnavailable : I18n.tr("pay")
            onClicked: bar.payRequested()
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
                    onTriggered: bar.optionRequested()
                }
                MenuItem {
                    objectName: "shareItem"
                    text: I18n.tr("share_account")
                    contentItem: MenuRow { glyph: ChatTheme.share; text: I18n.tr("share_account") }
                    onTriggered: bar.shareRequested()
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
        search: bar.search
        view: bar.view
        onClosed: bar.searchClosed()
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: AppTheme.divider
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
}
