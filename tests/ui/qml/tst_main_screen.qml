import QtQuick
import QtTest
import Ostrel
import OstrelTest

// The main screen's layout rule, tabs and header, against a stand-in for the sync client whose
// properties the tests set (the header must follow them live).
Item {
    id: root
    width: 1280
    height: 720

    TestCase {
        id: tc
        name: "MainScreen"
        when: windowShown
        width: 1280
        height: 720

        QtObject {
            id: client
            property string statusName: "disconnected"
            property double currentFloor: 0
            property double floorTime: 0
            property double balance: 0
            property double payableBalance: 0
            property double announcedFloor: 0
        }

        Component {
            id: screenComponent
            MainScreen {}
        }

        property string savedLocale

        function initTestCase() {
            savedLocale = AppState.locale
        }
        function cleanupTestCase() {
            AppState.locale = savedLocale
        }
        function init() {
            AppState.locale = "en"
            client.statusName = "disconnected"
            client.currentFloor = 0
            client.floorTime = 0
            client.balance = 0
            client.payableBalance = 0
            client.announcedFloor = 0
        }

        function makeScreen(w) {
            const s = createTemporaryObject(screenComponent, root, { width: w, height: 600, client: client })
            verify(s !== null)
            return s
        }
        function syncLine(s) { return findChild(s, "syncLine").text }

        function test_layoutThreshold_data() {
            return [
                { tag: "700 shows the rail", width: 700, rail: true },
                { tag: "699 shows the bottom bar", width: 699, rail: false },
                { tag: "wide window", width: 1280, rail: true },
                { tag: "narrow window", width: 360, rail: false }
            ]
        }
        function test_layoutThreshold(data) {
            const s = makeScreen(data.width)
            compare(findChild(s, "navigationRail").visible, data.rail)
            compare(findChild(s, "navigationBar").visible, !data.rail)
        }

        function test_tabKeptAcrossResize() {
            const s = makeScreen(700)
            mouseClick(findChild(findChild(s, "navigationRail"), "destination1"))
            compare(s.selectedTab, 1)
            compare(findChild(s, "tabs").currentIndex, 1)
            s.width = 699
            compare(findChild(s, "navigationBar").visible, true)
            compare(s.selectedTab, 1)
            verify(findChild(findChild(s, "navigationBar"), "destination1").selected)
            mouseClick(findChild(findChild(s, "navigationBar"), "destination2"))
            s.width = 700
            compare(s.selectedTab, 2)
            verify(findChild(findChild(s, "navigationRail"), "destination2").selected)
        }

        function test_tabScreensStayAlive() {
            const s = makeScreen(1000)
            const wallet = findChild(s, "walletScreen")
            wallet.objectName = "walletScreenMarked"
            s._onTabSelected(2)
            s._onTabSelected(1)
            verify(findChild(s, "walletScreenMarked") === wallet)
        }

        function test_accountScreenIsActiveOnlyOnItsTab() {
            const s = makeScreen(1000)
            const account = findChild(s, "accountScreen")
            compare(account.isActive, false)
            s._onTabSelected(2)
            compare(account.isActive, true)
            s._onTabSelected(0)
            compare(account.isActive, false)
        }

        function test_selectingTabRecordsActivity() {
            const s = makeScreen(1000)
            const before = TestSupport.lastActivityTime()
            wait(20)
            mouseClick(findChild(findChild(s, "navigationRail"), "destination2"))
            compare(s.selectedTab, 2)
            verify(TestSupport.lastActivityTime() > before, "tab selection must refresh the group timer")
        }

        function test_syncLine_data() {
            const t = new Date(2026, 11, 20, 2, 55, 1).getTime()
            return [
                { tag: "floor 0 while connected", status: "connected", floor: 0, time: t, pay: 1520000000, bal: 1600000000,
                  expected: "Connecting to server..." },
                { tag: "floor time 0 keeps three spaces", status: "connected", floor: 1024, time: 0, pay: 1520000000, bal: 1600000000,
                  expected: "F1024   $1.52/$1.60" },
                { tag: "real floor time", status: "connected", floor: 1024, time: t, pay: 1520000000, bal: 1600000000,
                  expected: "F1024 12-20 02:55:01  $1.52/$1.60" },
                { tag: "zero balances", status: "disconnected", floor: 7, time: t, pay: 0, bal: 0,
                  expected: "F7 12-20 02:55:01  $0.00/$0.00" },
                { tag: "sub-cent payable", status: "connecting", floor: 7, time: t, pay: 5000000, bal: 10000000,
                  expected: "F7 12-20 02:55:01  $0.0050/$0.01" }
            ]
        }
        function test_syncLine(data) {
            const s = makeScreen(1000)
            client.statusName = data.status
            client.currentFloor = data.floor
            client.floorTime = data.time
            client.payableBalance = data.pay
            client.balance = data.bal
            compare(syncLine(s), data.expected)
        }

        function test_headerFollowsClientLive() {
            const s = makeScreen(1000)
            compare(syncLine(s), "Connecting to server...")
            client.currentFloor = 5
            compare(syncLine(s), "F5   $0.00/$0.00")
            client.balance = 2000000000
            compare(syncLine(s), "F5   $0.00/$2.00")
            client.statusName = "connected"
            compare(findChild(s, "statusDot").color, AppTheme.statusConnected)
        }

        function test_catchUpProgress() {
            const s = makeScreen(1000)
            client.currentFloor = 250
            client.announcedFloor = 1000
            compare(syncLine(s), "F250   $0.00/$0.00  \u2193750")
            const bar = findChild(s, "syncProgress")
            verify(bar.visible)
            fuzzyCompare(bar.value, 0.25, 1e-9)
            client.currentFloor = 1000
            compare(syncLine(s), "F1000   $0.00/$0.00")
            verify(!bar.visible)
        }

        function test_statusDot_data() {
            return [
                { tag: "connected is green", status: "connected", color: "#69f0ae" },
                { tag: "connecting is orange", status: "connecting", color: "#ffab40" },
                { tag: "disconnected is grey", status: "disconnected", color: "#9e9e9e" }
            ]
        }
        function test_statusDot(data) {
            const s = makeScreen(1000)
            client.statusName = data.status
            const dot = findChild(s, "statusDot")
            compare(dot.width, 8)
            compare(dot.height, 8)
            compare(dot.color.toString(), data.color)
        }

        function test_languageSwitchRelabels() {
            const s = makeScreen(1000)
            const rail = findChild(s, "navigationRail")
            compare(findChild(rail, "destination0").text, "Contacts")
            compare(findChild(rail, "destination1").text, "Wallet")
            compare(findChild(rail, "destination2").text, "Account")
            compare(findChild(s, "title").text, "Ostrel")
            AppState.locale = "zh"
            const zh = ["contacts", "wallet", "account"].map(k => AppState.tr(k))
            verify(zh[0] !== "Contacts" && zh[0].length > 0)
            compare(findChild(rail, "destination0").text, zh[0])
            compare(findChild(rail, "destination1").text, zh[1])
            compare(findChild(rail, "destination2").text, zh[2])
            compare(findChild(s, "title").text, AppState.tr("app_name"))
            compare(syncLine(s), AppState.tr("connecting"))
            verify(syncLine(s) !== "Connecting to server...")
        }

        function test_realClientByDefault() {
            const s = createTemporaryObject(screenComponent, root, { width: 1000, height: 600 })
            // No server in tests: the real client is idle, so floor 0 and a grey dot.
            compare(s.client, TovinClient)
            compare(syncLine(s), "Connecting to server...")
            compare(findChild(s, "statusDot").color, AppTheme.statusDisconnected)
        }
    }
}
