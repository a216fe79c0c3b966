import QtQuick
import QtTest
import Ostrel
import OstrelTest

// The main screen's layout rule, tabs and header, over the program's SyncStatus into which the
// tests publish as the sync engine does (the header must follow it live).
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

        Component {
            id: screenComponent
            MainScreen {}
        }

        property string savedLocale

        function initTestCase() {
            savedLocale = Language.locale
        }
        function cleanupTestCase() {
            Language.locale = savedLocale
            TestSupport.resetSync()
        }
        function init() {
            Language.locale = "en"
            TestSupport.publishSync({ statusName: "disconnected", running: true, currentFloor: 0,
                                      floorTime: 0, balance: 0, payableBalance: 0, announcedFloor: 0,
                                      proxy: "", proxyFault: "" })
        }

        // An account is loaded unless a test says otherwise.
        function makeScreen(w, hasAccount) {
            const s = createTemporaryObject(screenComponent, root,
                { width: w, height: 600, hasAccount: hasAccount === undefined ? true : hasAccount })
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

        // A newer version's banner sits above the tab, which it moves down: it covers none of
        // it (the contacts' search field was under it), and the tab moves back once it goes.
        function test_updateBannerMovesTheTabDown() {
            const s = makeScreen(1280)
            const banner = findChild(s, "updateBanner")
            const field = findChild(s, "searchField")
            verify(banner !== null && field !== null)
            const top = () => field.mapToItem(s, 0, 0).y
            tryVerify(() => field.height > 0)
            const before = top()
            const notice = TestSupport.newUpdateNotice(tc)
            banner.notice = notice
            TestSupport.announce(notice, 100, "1.1.0", "Faster catch-up", "https://ostrel.example/download")
            tryVerify(() => banner.visible && banner.height > 0)
            tryVerify(() => top() >= banner.mapToItem(s, 0, banner.height).y, 5000,
                      "the search field starts below the banner")
            verify(top() > before)
            banner.notice = null
            tryVerify(() => top() === before, 5000, "the tab moves back up")
            notice.destroy()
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
            s._onTabSelected(1)
            const wallet = findChild(s, "walletScreen")
            wallet.objectName = "walletScreenMarked"
            s._onTabSelected(2)
            s._onTabSelected(0)
            s._onTabSelected(1)
            verify(findChild(s, "walletScreenMarked") === wallet)
        }

        // The first frame and the idle window hold only the tab shown; another tab is made when
        // first opened, with the mouse or the keyboard, fully there in the frame that shows it,
        // and kept from then on.
        function test_tabMadeWhenFirstShown_data() {
            return [
                { tag: "wallet by mouse", tab: 1, keys: false },
                { tag: "account by mouse", tab: 2, keys: false },
                { tag: "wallet by keyboard", tab: 1, keys: true },
                { tag: "account by keyboard", tab: 2, keys: true }
            ]
        }
        function test_tabMadeWhenFirstShown(data) {
            const s = makeScreen(1000)
            verify(s.tabScreen(0) !== null && s.tabScreen(0).visible)
            waitForRendering(s)
            verify(findChild(s, "walletScreen") === null, "the wallet tab is not made before it is opened")
            verify(findChild(s, "accountScreen") === null, "the account tab is not made before it is opened")
            const destination = findChild(findChild(s, "navigationRail"), "destination" + data.tab)
            if (data.keys) {
                // Space presses the focused destination (Enter does so inside the whole window).
                destination.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Space)
            } else {
                mouseClick(destination)
            }
            compare(s.selectedTab, data.tab)
            const tab = findChild(s, data.tab === 1 ? "walletScreen" : "accountScreen")
            verify(tab !== null, "made by the choice")
            verify(tab.visible)
            verify(tab.width > 0 && tab.height > 0, "laid out: " + tab.width + "x" + tab.height)
            verify(!s.tabScreen(0).visible)
            s._onTabSelected(0)
            verify(!tab.visible)
            compare(s.tabScreen(data.tab), tab)
        }

        // The wallet's list reads nothing while no wallet tab shows it, made or not.
        function test_walletListIdleUntilItsTabIsShown() {
            const s = makeScreen(1000)
            compare(WalletProvider.active, false)
            s._onTabSelected(1)
            compare(WalletProvider.active, true)
            s._onTabSelected(2)
            compare(WalletProvider.active, false)
            s._onTabSelected(1)
            compare(WalletProvider.active, true)
            s._onTabSelected(0)
            compare(WalletProvider.active, false)
        }

        function test_accountScreenIsActiveOnlyOnItsTab() {
            const s = makeScreen(1000)
            const account = s.tabScreen(2)
            compare(account.isActive, false)
            s._onTabSelected(2)
            compare(account.isActive, true)
            s._onTabSelected(0)
            compare(account.isActive, false)
        }

        function test_selectingTabRecordsActivity() {
            const s = makeScreen(1000)
            const before = TestSupport.lastActivityTime()
            // The clock moves on, so the click's activity time is later than `before`.
            tryVerify(() => Date.now() > before)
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
            TestSupport.publishSync({ statusName: data.status, currentFloor: data.floor,
                                      floorTime: data.time, payableBalance: data.pay, balance: data.bal })
            compare(syncLine(s), data.expected)
        }

        function test_headerFollowsClientLive() {
            const s = makeScreen(1000)
            compare(syncLine(s), "Connecting to server...")
            TestSupport.publishSync({ currentFloor: 5 })
            compare(syncLine(s), "F5   $0.00/$0.00")
            TestSupport.publishSync({ balance: 2000000000 })
            compare(syncLine(s), "F5   $0.00/$2.00")
            TestSupport.publishSync({ statusName: "connected" })
            compare(findChild(s, "statusDot").color, AppTheme.statusConnected)
        }

        function test_catchUpProgress() {
            const s = makeScreen(1000)
            TestSupport.publishSync({ statusName: "connected", currentFloor: 250, announcedFloor: 1000 })
            compare(syncLine(s), "F250   $0.00/$0.00")
            compare(connectionText(s), "Catching up: 750 floors left")
            const bar = findChild(s, "syncProgress")
            verify(bar.visible)
            fuzzyCompare(bar.value, 0.25, 1e-9)
            TestSupport.publishSync({ currentFloor: 1000 })
            compare(syncLine(s), "F1000   $0.00/$0.00")
            verify(!findChild(s, "connectionText").visible)
            verify(!bar.visible)
        }

        function connectionText(s) {
            const label = findChild(s, "connectionText")
            return label.visible ? label.text : ""
        }

        // The connection state in words beside the status dot; the floor line below it. Connected
        // and caught up, the floor line says it all. Without an account nothing connects, and the
        // header says what is missing instead of waiting for a server.
        function test_connectionInWords_data() {
            const floorLine = "F1024 12-20 02:55:01  $1.52/$1.60"
            return [
                { tag: "connecting", account: true, running: true, status: "connecting", floor: 1024, announced: 0,
                  words: "Connecting\u2026", line: floorLine },
                { tag: "connecting, nothing synchronised", account: true, running: true, status: "connecting", floor: 0, announced: 0,
                  words: "Connecting\u2026", line: "Connecting to server..." },
                { tag: "disconnected while running retries", account: true, running: true, status: "disconnected", floor: 1024, announced: 0,
                  words: "Disconnected \u2014 retrying", line: floorLine },
                { tag: "disconnected and stopped", account: true, running: false, status: "disconnected", floor: 1024, announced: 0,
                  words: "Disconnected", line: floorLine },
                { tag: "connected, caught up", account: true, running: true, status: "connected", floor: 1024, announced: 1024,
                  words: "", line: floorLine },
                { tag: "connected, nothing announced", account: true, running: true, status: "connected", floor: 1024, announced: 0,
                  words: "", line: floorLine },
                { tag: "connected, next floor on its way", account: true, running: true, status: "connected", floor: 1024, announced: 1025,
                  words: "", line: floorLine },
                { tag: "connected, behind", account: true, running: true, status: "connected", floor: 1024, announced: 1026,
                  words: "Catching up: 2 floors left", line: floorLine },
                { tag: "connected, from nothing", account: true, running: true, status: "connected", floor: 0, announced: 50000,
                  words: "Catching up: 50000 floors left", line: "Connecting to server..." },
                { tag: "disconnected while behind", account: true, running: true, status: "disconnected", floor: 1024, announced: 2000,
                  words: "Disconnected \u2014 retrying", line: floorLine },
                { tag: "no account", account: false, running: false, status: "disconnected", floor: 0, announced: 0,
                  words: "", line: "No account yet: create or restore one on the Account tab to connect" },
                { tag: "no account, stale numbers", account: false, running: false, status: "disconnected", floor: 1024, announced: 2000,
                  words: "", line: "No account yet: create or restore one on the Account tab to connect" }
            ]
        }
        function test_connectionInWords(data) {
            const t = new Date(2026, 11, 20, 2, 55, 1).getTime()
            const s = makeScreen(1000, data.account)
            TestSupport.publishSync({ running: data.running, statusName: data.status,
                                      currentFloor: data.floor, floorTime: t, payableBalance: 1520000000,
                                      balance: 1600000000, announcedFloor: data.announced })
            compare(connectionText(s), data.words)
            compare(syncLine(s), data.line)
            // Without an account there is no progress to show.
            if (!data.account)
                verify(!findChild(s, "syncProgress").visible)
        }

        // Through a proxy the words name it, and say what is wrong with it while no connection
        // is up, in both languages.
        function test_proxyInWords_data() {
            const p = "127.0.0.1:9050"
            return [
                { tag: "en connected", locale: "en", status: "connected", fault: "", announced: 1024, words: "Through the proxy " + p },
                { tag: "en catching up", locale: "en", status: "connected", fault: "", announced: 1030,
                  words: "Catching up: 6 floors left \u00b7 Through the proxy " + p },
                { tag: "en connecting", locale: "en", status: "connecting", fault: "", announced: 0,
                  words: "Connecting through the proxy " + p + "\u2026" },
                { tag: "en down", locale: "en", status: "disconnected", fault: "unreachable", announced: 0,
                  words: "Cannot reach the proxy " + p },
                { tag: "en down, next attempt", locale: "en", status: "connecting", fault: "unreachable", announced: 0,
                  words: "Cannot reach the proxy " + p },
                { tag: "en refused", locale: "en", status: "disconnected", fault: "refused", announced: 0,
                  words: "The proxy " + p + " refused the connection" },
                { tag: "en server beyond", locale: "en", status: "connecting", fault: "serverUnreachable", announced: 0,
                  words: "The proxy " + p + " cannot reach the server" },
                { tag: "en password", locale: "en", status: "disconnected", fault: "password", announced: 0,
                  words: "The proxy password cannot be read: enter it again under Connection" },
                { tag: "zh connected", locale: "zh", status: "connected", fault: "", announced: 1024, words: "经由代理 " + p },
                { tag: "zh connecting", locale: "zh", status: "connecting", fault: "", announced: 0,
                  words: "正在经由代理 " + p + " 连接\u2026" },
                { tag: "zh down", locale: "zh", status: "disconnected", fault: "unreachable", announced: 0,
                  words: "无法连接代理 " + p },
                { tag: "zh refused", locale: "zh", status: "disconnected", fault: "refused", announced: 0,
                  words: "代理 " + p + " 拒绝了连接" }
            ]
        }
        function test_proxyInWords(data) {
            Language.locale = data.locale
            const s = makeScreen(1000)
            TestSupport.publishSync({ currentFloor: 1024, announcedFloor: data.announced,
                                      statusName: data.status, proxy: "127.0.0.1:9050",
                                      proxyFault: data.fault })
            compare(connectionText(s), data.words)
            // Back to direct, the words are the direct ones again.
            TestSupport.publishSync({ proxy: "", proxyFault: "" })
            verify(connectionText(s).indexOf("127.0.0.1:9050") < 0)
        }

        // The words follow the client and the account live, and the language.
        function test_connectionWordsFollowLive() {
            const s = makeScreen(1000)
            TestSupport.publishSync({ statusName: "connecting" })
            compare(connectionText(s), "Connecting\u2026")
            TestSupport.publishSync({ statusName: "disconnected" })
            compare(connectionText(s), "Disconnected \u2014 retrying")
            TestSupport.publishSync({ statusName: "connected" })
            compare(connectionText(s), "")
            TestSupport.publishSync({ statusName: "connecting" })
            Language.locale = "zh"
            compare(connectionText(s), Language.tr("connection_connecting"))
            verify(connectionText(s) !== "Connecting\u2026" && connectionText(s).length > 0)
            s.hasAccount = false
            compare(connectionText(s), "")
            compare(syncLine(s), Language.tr("connection_account_needed"))
            verify(syncLine(s) !== "No account yet: create or restore one on the Account tab to connect")
        }

        // An account waiting for its keyring is not "no account": the header says what to do.
        function test_headerWhileKeyringLocked() {
            const s = makeScreen(1000, false)
            s.waitingForKeyring = true
            s.keyringLocked = true
            compare(syncLine(s), "Unlock your keyring to open your account")
            compare(connectionText(s), "")
            s.keyringLocked = false
            compare(syncLine(s), Language.tr("keyring_no_answer"))
            s.waitingForKeyring = false
            compare(syncLine(s), Language.tr("connection_account_needed"))
            s.waitingForKeyring = true
            s.keyringLocked = true
            Language.locale = "zh"
            compare(syncLine(s), "请解锁密钥环以打开你的账户")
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
            TestSupport.publishSync({ statusName: data.status })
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
            Language.locale = "zh"
            const zh = ["contacts", "wallet", "account"].map(k => Language.tr(k))
            verify(zh[0] !== "Contacts" && zh[0].length > 0)
            compare(findChild(rail, "destination0").text, zh[0])
            compare(findChild(rail, "destination1").text, zh[1])
            compare(findChild(rail, "destination2").text, zh[2])
            compare(findChild(s, "title").text, Language.tr("app_name"))
            compare(syncLine(s), Language.tr("connecting"))
            verify(syncLine(s) !== "Connecting to server...")
        }

        function test_realClientByDefault() {
            TestSupport.resetSync()
            const s = createTemporaryObject(screenComponent, root, { width: 1000, height: 600 })
            // No account in this process: the real client never starts, so a grey dot, and the
            // header asks for an account instead of waiting for a server.
            compare(s.client, SyncStatus)
            compare(s.hasAccount, false)
            compare(syncLine(s), "No account yet: create or restore one on the Account tab to connect")
            compare(connectionText(s), "")
            compare(findChild(s, "statusDot").color, AppTheme.statusDisconnected)
        }
    }
}
