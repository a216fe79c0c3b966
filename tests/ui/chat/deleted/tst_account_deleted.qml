import QtQuick
import QtQuick.Controls.Material
import QtTest
import Ostrel
import OstrelChatTest

// Deleting the account over the whole window, with a chain, money, a contact with unread
// messages and that contact's chat open: everything that showed the account clears at once,
// without a refresh. Its own process, as the account is gone afterwards.
Item {
    id: root
    width: 1000
    height: 720

    OstrelApp {}

    AccountActions {
        id: actions
        security: SecurityService
        accountSteps: AccountSteps
        groups: ContactGroups
        language: Language
    }

    Component { id: chatPage; ChatScreen {} }

    TestCase {
        id: tc
        name: "AccountDeleted"
        when: windowShown

        // Long enough for the queued reloads, far too short for anyone to press refresh.
        readonly property int atOnce: 500

        function item(parent, name) {
            const found = findChild(parent, name)
            verify(found !== null, name)
            return found
        }

        function test_everythingOfTheAccountClearsAtOnce() {
            const main = Navigation.stack.get(0)
            const syncLine = item(main, "syncLine")
            const wallet = item(main, "walletScreen")
            const walletList = item(wallet, "walletList")
            const contactsList = item(item(main, "contactsScreen"), "contactsList")

            const bee = ChatFixture.addContact("B", "Bee")
            ChatFixture.setLastSeen(bee.address, 0)
            ChatFixture.addText(bee.address, Date.now() - 1000, 0, "one")
            ChatFixture.addText(bee.address, Date.now(), 0, "two")
            ChatFixture.announceData()
            tryVerify(() => syncLine.text.startsWith("F100 ") && syncLine.text.indexOf("$200.00") > 0,
                      5000, syncLine.text)
            // The wallet reads only while its tab is shown, and loads a page at a time.
            main.selectedTab = 1
            tryCompare(WalletProvider, "count", 202)
            tryVerify(() => walletList.count > 0)
            verify(item(wallet, "totalBalance").text !== "$0.00")
            main.selectedTab = 0
            tryVerify(() => contactsList.count >= 2) // Bee and the user's own row
            tryCompare(DesktopIntegration, "unreadTotal", 2)

            const chat = Navigation.push(chatPage, { contact: bee })
            tryVerify(() => !Navigation.stack.busy)
            tryVerify(() => chat.messageCount === 2, 5000)

            actions.deleteAccount()

            tryCompare(Navigation, "depth", 1, atOnce)
            tryCompare(syncLine, "text", Language.tr("connection_account_needed"), atOnce)
            verify(!item(main, "connectionText").visible)
            // Hidden meanwhile, the wallet catches up as soon as it is shown.
            main.selectedTab = 1
            tryCompare(walletList, "count", 0, atOnce)
            compare(WalletProvider.count, 0)
            compare(item(wallet, "totalBalance").text, "$0.00")
            compare(item(wallet, "availableBalance").text, "$0.00")
            compare(item(wallet, "floorChipText").text, Language.tr("floor") + " 0")
            tryCompare(contactsList, "count", 0, atOnce)
            tryCompare(DesktopIntegration, "unreadTotal", 0, atOnce)
            verify(!item(main, "syncProgress").visible)
        }
    }
}
