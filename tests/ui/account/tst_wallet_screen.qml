import QtQuick
import QtTest
import Ostrel
import OstrelAccountTest

// The wallet tab over a wallet list the test fills (AccountTestEnv.wallet at a floor it sets):
// balances, the floor chip, the row cards with their status badges, the empty list, and the
// refresh by F5 and by pulling the list down.
Item {
    id: root
    width: 900
    height: 800

    Component {
        id: screenComponent
        WalletScreen {
            width: root.width
            height: root.height
            provider: AccountTestEnv.wallet
        }
    }

    TestCase {
        id: tc
        name: "WalletScreen"
        when: windowShown

        readonly property QtObject env: AccountTestEnv
        readonly property double stamp: new Date(2026, 11, 20, 9, 5, 7).getTime()
        property string savedLocale

        function initTestCase() {
            savedLocale = Language.locale
            Language.locale = "en"
        }
        function cleanupTestCase() {
            Language.locale = savedLocale
        }
        function init() {
            env.reset()
        }

        function makeScreen() {
            const s = createTemporaryObject(screenComponent, root)
            verify(s !== null)
            return s
        }
        function item(s, name) {
            const found = findChild(s, name)
            verify(found !== null, name)
            return found
        }
        function txid(fill) {
            let hex = ""
            for (let i = 0; i < 36; ++i)
                hex += fill
            return hex
        }
        function record(fill, floor, used, usedby, value, age) {
            env.addRecord({ txid: txid(fill), floor: floor, used: used, usedby: usedby, direction: 0,
                            value: value, stamp: stamp - age })
        }
        function row(s, i) {
            const list = item(s, "walletList")
            list.positionViewAtIndex(i, 0)
            const card = findChild(list.contentItem, "recordCard" + i)
            verify(card !== null, "recordCard" + i)
            return card
        }

        function test_noRecords() {
            env.setFloor(100)
            env.wallet.loadWallet()
            const s = makeScreen()
            compare(item(s, "totalBalance").text, "$0.00")
            compare(item(s, "availableBalance").text, "$0.00")
            compare(item(s, "recordsTitle").text, "UTXO Records (0)")
            compare(item(s, "floorChipText").text, "Floor 100")
            verify(item(s, "emptyText").visible)
            compare(item(s, "emptyText").text, "No transactions yet")
        }

        function test_rowsWithEveryStatus_data() {
            return [
                { tag: "confirmed at f - 5", i: 0, status: "confirmed", colour: AppTheme.confirmed, glyph: AccountIcons.checkCircle, floor: 95, amount: "$1.25" },
                { tag: "pending confirmation at f - 4", i: 1, status: "pendingConfirmation", colour: AppTheme.pendingConfirmation, glyph: AccountIcons.hourglass, floor: 96, amount: "$0.02" },
                { tag: "pending spend", i: 2, status: "pendingSpend", colour: AppTheme.pendingSpend, glyph: AccountIcons.pendingActions, floor: 50, amount: "$0.03" },
                { tag: "spent", i: 3, status: "spent", colour: AppTheme.spent, glyph: AccountIcons.removeCircle, floor: 40, amount: "$0.0050" }
            ]
        }
        function test_rowsWithEveryStatus(data) {
            env.setFloor(100)
            record("aa", 95, 0, "", 1250000000, 0)
            record("bb", 96, 0, "", 20000000, 1000)
            record("cc", 50, 10, "", 30000000, 2000)
            record("dd", 40, 98, txid("ee"), 5000000, 3000)
            env.wallet.loadWallet()
            const s = makeScreen()
            compare(item(s, "recordsTitle").text, "UTXO Records (4)")
            verify(!item(s, "emptyText").visible)
            // The total holds both unspent records, the available sum only the deep one.
            compare(item(s, "totalBalance").text, "$1.27")
            compare(item(s, "availableBalance").text, "$1.25")

            const card = row(s, data.i)
            const badge = findChild(card, "statusBadge")
            compare(badge.status, data.status)
            compare(badge.glyph, data.glyph)
            compare(badge.iconColor, data.colour)
            compare(badge.color.a.toFixed(3), (30 / 255).toFixed(3))
            const fill = ["aa", "bb", "cc", "dd"][data.i]
            compare(findChild(card, "txidText").text, "TX: " + fill + fill + fill + fill + "..." + fill + fill + fill + fill)
            compare(findChild(card, "amountText").text, data.amount)
            compare(findChild(card, "floorText").text,
                    "F" + data.floor + " \u2022 " + Qt.formatDateTime(new Date(stamp - 1000 * data.i), "MM-dd HH:mm:ss"))
            verify(/^From: \u2068.{4}\u2069$/.test(findChild(card, "counterpartText").text), findChild(card, "counterpartText").text)
        }

        // What a row says for each kind of record: who the other party is (the sender column, for
        // the user's own change too), whether it is in a floor yet, and whether its money is
        // still there.
        function test_rowTexts_data() {
            return [
                { tag: "received", direction: 0, floor: 95, used: 0, usedby: "", status: "confirmed",
                  party: "From: ", place: "F95", spentColour: false },
                { tag: "own change", direction: 1, floor: 95, used: 0, usedby: "", status: "confirmed",
                  party: "To: ", place: "F95", spentColour: false },
                { tag: "odd direction above 1 is change", direction: 3, floor: 95, used: 0, usedby: "", status: "confirmed",
                  party: "To: ", place: "F95", spentColour: false },
                { tag: "spent", direction: 0, floor: 40, used: 98, usedby: txid("ee"), status: "spent",
                  party: "From: ", place: "F40", spentColour: true },
                { tag: "spent change", direction: 1, floor: 40, used: 98, usedby: txid("ee"), status: "spent",
                  party: "To: ", place: "F40", spentColour: true },
                { tag: "not yet in a floor", direction: 0, floor: 2147483647, used: 0, usedby: "", status: "pendingConfirmation",
                  party: "From: ", place: "Pending", spentColour: false },
                { tag: "change not yet in a floor", direction: 1, floor: 2147483647, used: 0, usedby: "", status: "pendingConfirmation",
                  party: "To: ", place: "Pending", spentColour: false }
            ]
        }
        function test_rowTexts(data) {
            const other = "5c0e55f0b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6071829304152aa"
            env.setFloor(100)
            env.addRecord({ txid: txid("ab"), floor: data.floor, used: data.used, usedby: data.usedby,
                            direction: data.direction, value: 30000000, stamp: stamp, sender: other })
            env.wallet.loadWallet()
            const s = makeScreen()
            const card = row(s, 0)
            compare(findChild(card, "statusBadge").status, data.status)
            const party = env.addressText(other).substr(2, 4)
            verify(party !== env.fixtureAddress.substr(2, 4))
            compare(findChild(card, "counterpartText").text, data.party + "\u2068" + party + "\u2069")
            compare(findChild(card, "floorText").text,
                    data.place + " \u2022 " + Qt.formatDateTime(new Date(stamp), "MM-dd HH:mm:ss"))
            compare(findChild(card, "amountText").text, "$0.03")
            compare(findChild(card, "amountText").color,
                    data.spentColour ? AppTheme.spent : AppTheme.amount)
        }

        function test_spenderSeenTurnsBadgeGrey() {
            env.setFloor(100)
            record("cc", 50, 10, "", 30000000, 0)
            env.wallet.loadWallet()
            const s = makeScreen()
            compare(findChild(row(s, 0), "statusBadge").status, "pendingSpend")
            env.markSpent(txid("cc"), 98, txid("ee"))
            env.wallet.loadWallet()
            tryCompare(findChild(row(s, 0), "statusBadge"), "status", "spent")
        }

        function test_refreshByF5() {
            env.setFloor(100)
            env.wallet.loadWallet()
            const s = makeScreen()
            compare(item(s, "recordsTitle").text, "UTXO Records (0)")
            record("aa", 10, 0, "", 10000000, 0)
            env.setFloor(200)
            keyClick(Qt.Key_F5)
            tryCompare(s, "refreshing", false)
            compare(item(s, "recordsTitle").text, "UTXO Records (1)")
            compare(item(s, "floorChipText").text, "Floor 200")
        }

        function test_pullToRefresh() {
            env.setFloor(100)
            env.wallet.loadWallet()
            const s = makeScreen()
            record("aa", 10, 0, "", 10000000, 0)
            const list = item(s, "walletList")
            // A short list still follows a downward pull, and a pull past the top reloads.
            mousePress(list, list.width / 2, 100)
            for (let y = 110; y <= 400; y += 10)
                mouseMove(list, list.width / 2, y, 5)
            verify(list.contentY < list.originY - s.pullDistance)
            mouseRelease(list, list.width / 2, 400)
            tryCompare(item(s, "recordsTitle"), "text", "UTXO Records (1)")
        }
    }
}
