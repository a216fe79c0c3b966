import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The window's home: the header with name, status dot, the connection in words and the sync
// line; the three tabs (contacts, wallet, account) on a rail (wide) or a bottom bar (narrow). A
// tab screen is made when the tab is first shown and then kept with its state; only the selected
// one is visible.
Page {
    id: screen
    // What a screen reader names the window's content: the program, then the tab shown.
    Accessible.name: I18n.tr("app_name") + ": " + [I18n.tr("contacts"), I18n.tr("wallet"), I18n.tr("account")][selectedTab]

    // Shown tab: 0 contacts, 1 wallet, 2 account. Starts at 0 on every start, not stored.
    property int selectedTab: 0
    // The sync client whose state the header shows; its properties update the header live.
    property SyncStatus client: SyncStatus
    // Without an account the client never starts: the header then asks for one.
    property bool hasAccount: SecurityService.hasAccount
    // An account is stored but its keyring is locked (or silent): it is not "no account".
    property bool waitingForKeyring: SecurityService.waitingForKeyring
    property bool keyringLocked: SecurityService.keyringLocked

    readonly property bool wide: width >= AppTheme.railMinWidth
    // The floors and sums below are qint64 properties, for which Qt 6.4's qmllint has no type;
    // QML reads them as numbers.
    // qmllint disable type
    // More than one floor behind: catching up. One behind is the next floor on its way, which
    // every new floor briefly is; saying so would flicker at each one.
    readonly property bool behind: hasAccount && client !== null
        && client.announcedFloor - client.currentFloor > 1
    readonly property string syncText: !hasAccount
        ? (keyringLocked ? I18n.tr("keyring_locked")
           : waitingForKeyring ? I18n.tr("keyring_no_answer") : I18n.tr("connection_account_needed"))
        : client === null ? I18n.tr("connecting")
        : UiFormat.syncLine(client.currentFloor, client.floorTime, client.payableBalance,
                            client.balance, I18n.tr("connecting"))
    // The proxy every connection goes through ("host:port"), empty when direct, and what went
    // wrong there on the last attempt.
    readonly property string proxy: client !== null && client.proxy ? client.proxy : ""
    readonly property string proxyFaultText: {
        const fault = client !== null && client.proxyFault ? client.proxyFault : ""
        return fault === "unreachable" ? I18n.tr("proxy_unreachable").arg(proxy)
             : fault === "refused" ? I18n.tr("proxy_refused").arg(proxy)
             : fault === "serverUnreachable" ? I18n.tr("proxy_server_unreachable").arg(proxy)
             : fault === "password" ? I18n.tr("proxy_password_unreadable")
             : ""
    }
    // The connection in words beside the dot; empty when connected directly and caught up (the
    // floor line below says it all) and without an account (the line below says what is missing).
    // Through a proxy it always names the proxy, and says what is wrong with it when it fails.
    readonly property string connectionText: !hasAccount || client === null ? ""
        // A full disk is no connection problem: saying "retrying" would send the user to the network.
        : client.storageFull ? I18n.tr("storage_full")
        : client.statusName === "connected"
            ? [behind ? I18n.tr("connection_catching_up").arg(client.announcedFloor - client.currentFloor) : "",
               proxy ? I18n.tr("connection_via_proxy").arg(proxy) : ""].filter(part => part.length > 0).join(" \u00b7 ")
        : proxyFaultText ? proxyFaultText
        : client.statusName === "connecting"
            ? (proxy ? I18n.tr("connection_connecting_proxy").arg(proxy) : I18n.tr("connection_connecting"))
        : client.running ? I18n.tr("connection_retrying")
        : I18n.tr("status_disconnected")
    // qmllint enable type
    readonly property var destinations: [
        { label: I18n.tr("contacts"), glyph: Icons.peopleOutline, selectedGlyph: Icons.people },
        { label: I18n.tr("wallet"), glyph: Icons.walletOutline, selectedGlyph: Icons.wallet },
        { label: I18n.tr("account"), glyph: Icons.personOutline, selectedGlyph: Icons.person }
    ]

    function _onTabSelected(index) {
        // A tab change is user activity: it keeps the current contact group from timing out.
        ContactGroups.refreshGroupTimer()
        selectedTab = index
    }
    // The search across all chats: the contacts tab with its search field focused, from any page.
    function showSearch() {
        Navigation.popToMain()
        _onTabSelected(0)
        (contactsTab.item as ContactsScreen).focusSearch()
    }
    // The screen of a tab, made now if it was never shown (tests and callers that need it).
    function tabScreen(index: int): Item {
        const tab = [contactsTab, walletTab, accountTab][index]
        tab.wanted = true
        return tab.item
    }
    // A tab's screen is made when the tab is first shown (or asked for), and then kept with its
    // state: the first frame and the idle program hold only what the user opened.
    component TabLoader: Loader {
        property bool shown
        property bool wanted
        active: shown || wanted || item !== null
    }

    Component {
        id: contactsComponent
        ContactsScreen { objectName: "contactsScreen" }
    }
    Component {
        id: walletComponent
        WalletScreen { objectName: "walletScreen" }
    }
    Component {
        id: accountComponent
        AccountScreen { objectName: "accountScreen" }
    }
    // Until the wallet tab is first opened nobody shows the wallet's list: it stays idle (then
    // the wallet screen keeps it idle while hidden).
    Binding {
        target: WalletProvider
        when: walletTab.item === null
        property: "active"
        value: false
        restoreMode: Binding.RestoreNone
    }
    Binding {
        target: accountTab.item
        when: accountTab.item !== null
        property: "isActive"
        value: screen.selectedTab === 2
    }
    Shortcut {
        sequence: "Ctrl+Shift+F"
        context: Qt.ApplicationShortcut
        onActivated: screen.showSearch()
    }

    background: Rectangle { color: AppTheme.windowBackground }

    header: Rectangle {
        id: appBar
        implicitHeight: 64
        color: AppTheme.appBarBackground

        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Row {
                spacing: 8
                Label {
                    id: title
                    objectName: "title"
                    text: I18n.tr("app_name")
                    color: AppTheme.appBarText
                    font.pixelSize: AppTheme.headerTitleSize
                    font.bold: true
                }
                StatusDot {
                    objectName: "statusDot"
                    anchors.verticalCenter: title.verticalCenter
                    status: screen.client ? screen.client.statusName : "disconnected"
                }
                Label {
                    objectName: "connectionText"
                    anchors.verticalCenter: title.verticalCenter
                    visible: text.length > 0
                    text: screen.connectionText
                    color: AppTheme.textSecondary
                    font.pixelSize: AppTheme.smallSize
                    font.weight: Font.Medium
                }
            }
            Label {
                objectName: "syncLine"
                width: parent.width
                text: screen.syncText
                color: AppTheme.primary
                font.pixelSize: AppTheme.syncLineSize
                font.weight: Font.Medium
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        // Catch-up progress while the client is behind the newest announced floor.
        ProgressBar {
            objectName: "syncProgress"
            Accessible.name: screen.syncText
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 3
            visible: screen.behind
            from: 0
            to: 1
            // Qt 6.4's qmllint has no type for a qint64 property; QML reads it as a number.
            value: screen.client ? UiFormat.syncProgress(screen.client.currentFloor, screen.client.announcedFloor) : 0 // qmllint disable type
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: AppTheme.divider
            visible: !screen.behind
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        NavigationRail {
            objectName: "navigationRail"
            Layout.fillHeight: true
            visible: screen.wide
            destinations: screen.destinations
            currentIndex: screen.selectedTab
            onSelected: index => screen._onTabSelected(index)
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // A newer version announced by the server: above the tab's content, which it moves
            // down while shown, never over it.
            UpdateBanner {
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                Layout.maximumWidth: 760
                Layout.topMargin: 12
                Layout.leftMargin: 12
                Layout.rightMargin: 12
            }

            StackLayout {
                id: tabs
                objectName: "tabs"
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: screen.selectedTab

                TabLoader {
                    id: contactsTab
                    shown: screen.selectedTab === 0
                    sourceComponent: contactsComponent
                }
                TabLoader {
                    id: walletTab
                    shown: screen.selectedTab === 1
                    sourceComponent: walletComponent
                }
                TabLoader {
                    id: accountTab
                    shown: screen.selectedTab === 2
                    sourceComponent: accountComponent
                }
            }
        }
    }

    // A deleted account takes the pages that showed it (an open chat) along.
    Connections {
        target: SecurityService
        function onAccountChanged() {
            if (!SecurityService.hasAccount)
                Navigation.popToMain()
        }
    }

    // A click on a message notification opens that chat.
    Connections {
        target: DesktopIntegration
        function onOpenChatRequested(contact) {
            Navigation.popToMain()
            Navigation.push(chatPage, { contact: contact })
        }
    }
    Component { id: chatPage; ChatScreen {} }

    footer: NavigationBar {
        objectName: "navigationBar"
        visible: !screen.wide
        height: visible ? implicitHeight : 0
        destinations: screen.destinations
        currentIndex: screen.selectedTab
        onSelected: index => screen._onTabSelected(index)
    }
}
