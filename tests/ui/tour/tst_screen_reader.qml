import QtQuick
import QtTest
import OstrelAudit
import Ostrel
import OstrelTest

// What a screen reader meets beyond names, through the accessibility bus of the process's own
// session: the window's content is named by the program and its tab, the status dot reads as the
// state it shows, and the notification icons are a group of choices that say which one is
// chosen and that the arrow keys move through.
Item {
    id: root
    width: 1280
    height: 720

    Item {
        id: frame
        width: 1280
        height: 720
        OstrelApp {}
    }
    ContactOptionDialog { id: option }
    BackupPasswordDialog { id: backupPassword }

    TestCase {
        name: "ScreenReader"
        when: windowShown

        function initTestCase() {
            tryVerify(() => AccessibilityAudit.isActive(), 20000, "the screen reader session never came up")
            Language.locale = "en"
        }
        function cleanup() {
            option.close()
            backupPassword.close()
            Language.locale = "en"
        }

        function test_windowContentAndStatus() {
            const main = Navigation.stack.get(0)
            TestSupport.publishSync({ statusName: "connected", running: true, currentFloor: 1024, announcedFloor: 1024 })
            main.hasAccount = true
            main._onTabSelected(1)
            compare(AccessibilityAudit.describe(main), "PageTab: Ostrel: Wallet")
            compare(AccessibilityAudit.describe(findChild(main, "statusDot")), "StaticText: Connected")
            TestSupport.publishSync({ statusName: "connecting" })
            compare(AccessibilityAudit.describe(findChild(main, "statusDot")), "StaticText: " + I18n.tr("status_connecting"))
            main._onTabSelected(0)
            TestSupport.resetSync()
        }

        // Qt 6.4 names no field that hides what is typed: on the bus a screen reader reads, the
        // backup password field sits in a group named with what it is for, and keeps the words
        // as its description, in both languages.
        function test_backupPasswordFieldIsDescribed_data() {
            return [{ tag: "en", locale: "en" }, { tag: "zh", locale: "zh" }]
        }
        function test_backupPasswordFieldIsDescribed(data) {
            Language.locale = data.locale
            backupPassword.open()
            tryVerify(() => backupPassword.opened)
            const words = I18n.tr("enter_password_for_encrypt")
            const fields = AccessibilityAudit.busObjects(AccessibilityAudit.PasswordTextRole)
            compare(fields.length, 1, JSON.stringify(fields))
            compare(fields[0].parentRole, "panel")
            compare(fields[0].parentName, words)
            compare(fields[0].description, words)
            compare(AccessibilityAudit.unnamedControls(backupPassword.contentItem), [])
        }

        function tile(i) { return findChild(option.contentItem, "iconTile" + i) }
        function chosen() {
            const out = []
            for (let i = 0; i < 9; ++i)
                if (AccessibilityAudit.isChecked(tile(i)))
                    out.push(i)
            return out
        }

        function test_notificationIconsAreChoices() {
            option.show({ tag: "Marigold", notifyText: "", importance: 2, icon: 2 })
            tryVerify(() => option.opened)
            compare(AccessibilityAudit.describe(tile(2)), "RadioButton: Notify Icon 3")
            compare(chosen(), [2])
            compare(AccessibilityAudit.unnamedControls(tile(0)), [])

            tile(2).forceActiveFocus()
            const columns = findChild(option.contentItem, "iconTiles").columns
            verify(columns > 1)
            const rows = [
                { key: Qt.Key_Right, icon: 3 },
                { key: Qt.Key_Left, icon: 2 },
                { key: Qt.Key_Left, icon: 1 },
                { key: Qt.Key_Down, icon: 1 + columns },
                { key: Qt.Key_Up, icon: 1 },
                { key: Qt.Key_Up, icon: 1 }, // the top row: nowhere to go
            ]
            for (const row of rows) {
                keyClick(row.key)
                compare(option.selectedIcon, row.icon)
                compare(chosen(), [row.icon])
                verify(tile(row.icon).activeFocus)
            }
        }
    }
}
