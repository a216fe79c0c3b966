import QtQuick
import QtTest
import OstrelAudit
import Ostrel
import OstrelAccountTest
import OstrelTest

// Renders the account and wallet tabs in their states and dialogs, light and dark, English and
// Chinese, to <build>/screenshots/<step>_<theme>_<language>.png, inside the whole window. The
// tabs work on AccountTestEnv's account service, groups, account steps and wallet list.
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

    TestCase {
        id: tc
        name: "AccountTour"
        when: windowShown
        width: 1280
        height: 720

        readonly property QtObject env: AccountTestEnv
        readonly property double now: new Date(2026, 11, 20, 10, 30, 0).getTime()

        function account(main) { return main.tabScreen(2) }
        function unlocked() {
            env.loadFixtureAccount()
            env.groups.backupGroupId = 42
            env.groups.groupId = 42
        }
        function fillWallet() {
            env.loadFixtureAccount()
            env.setFloor(1024)
            const rows = [
                // fill, floor, used, usedby, value, age (ms)
                ["71", 2147483647, 0, "", 40000000, 0],
                ["3f", 1022, 0, "", 10000000, 1000],
                ["a7", 1020, 0, "", 1500000000, 60000],
                ["5c", 1010, 10, "", 30000000, 3600000],
                ["e1", 990, 1001, "9b", 20000000, 7200000],
                ["08", 900, 0, "", 5000000, 86400000],
                ["d4", 870, 0, "", 250000000, 90000000]
            ]
            for (const r of rows) {
                env.addRecord({ txid: r[0].repeat(36), floor: r[1], used: r[2],
                                usedby: r[3].length ? r[3].repeat(36) : "", direction: r === rows[3] ? 1 : 0,
                                value: r[4], stamp: now - r[5] })
            }
            env.wallet.loadWallet()
        }

        readonly property var steps: [
            { name: "account_no_account", tab: 2, open: main => {} },
            { name: "account_with_account", tab: 2, before: () => unlocked(), open: main => {} },
            { name: "account_locked", tab: 2, before: () => {
                env.loadFixtureAccount()
                env.groups.backupGroupId = 42
                env.groups.groupId = 0
            }, open: main => account(main).pinDialog.close() },
            { name: "account_protection_prompt", tab: 2, before: () => env.loadFixtureKeyWithoutTime(), open: main => {} },
            { name: "account_unreadable_key", tab: 2, before: () => env.storeUnreadableKey(), open: main => {} },
            { name: "account_keyring_locked", tab: 2, before: () => env.storeKeyInLockedKeyring(), open: main => {} },
            { name: "account_qr_dialog", tab: 2, before: () => unlocked(), open: main => account(main)._showQrDialog(env.fixtureAddress) },
            { name: "account_backup_dialog", tab: 2, before: () => unlocked(), open: main => account(main)._onBackupPassword("tour password") },
            { name: "account_backup_password", tab: 2, before: () => unlocked(), open: main => account(main)._handleBackup() },
            { name: "account_restore_dialog", tab: 2, open: main => account(main)._handleRestore() },
            { name: "account_delete_dialog", tab: 2, before: () => unlocked(), open: main => account(main)._handleDeleteAccount() },
            // The Connection setting with the local Tor filled in, and the header on that proxy.
            { name: "account_connection_dialog", tab: 2, before: () => { unlocked(); TestSupport.publishSync({ proxy: "127.0.0.1:9050" }) },
              open: main => { account(main).connectionDialog.open(); account(main).connectionDialog.useLocalTor() } },
            // The proxy is down: the header says so; the settings card shows the Connection row.
            { name: "account_proxy_unreachable", tab: 2, before: () => {
                unlocked()
                ConnectionSettings.setSocks5("127.0.0.1", 9050, "", "")
                TestSupport.publishSync({ proxy: "127.0.0.1:9050", proxyFault: "unreachable", statusName: "connecting" })
            }, open: main => {
                const page = findChild(account(main), "accountPage")
                page.contentY = Math.max(0, page.contentHeight - page.height)
            } },
            { name: "account_narrow", tab: 2, width: 420, before: () => unlocked(), open: main => {} },
            { name: "wallet_records", tab: 1, before: () => fillWallet(), open: main => {} },
            { name: "wallet_empty", tab: 1, before: () => { env.loadFixtureAccount(); env.setFloor(1024); env.wallet.loadWallet() }, open: main => {} },
            { name: "wallet_narrow", tab: 1, width: 420, before: () => fillWallet(), open: main => {} }
        ]
        readonly property var themes: [
            { name: "light", mode: ThemeSetting.Light },
            { name: "dark", mode: ThemeSetting.Dark }
        ]
        readonly property var languages: ["en", "zh"]

        function cleanupTestCase() { TestSupport.resetSync() }

        function reset(step, language, themeMode) {
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
            frame.width = step.width || 1280
            const main = Navigation.stack.get(0)
            ConnectionSettings.setDirect()
            // Caught up at floor 1024, as the sync engine would publish it.
            TestSupport.publishSync({ statusName: "connected", running: true, currentFloor: 1024,
                                      floorTime: new Date(2026, 11, 20, 10, 29, 41).getTime(),
                                      balance: 1795000000, payableBalance: 1760000000, announcedFloor: 1024,
                                      proxy: "", proxyFault: "" })
            main._onTabSelected(0)
            env.reset()
            env.language.locale = language
            env.themeSetting.themeMode = themeMode
            // No notice of the previous step may show in this one, nor the hover of a row under
            // the pointer, nor the place a step scrolled the page to.
            findChild(frame, "bottomNotice").display("", 1)
            mouseMove(frame, frame.width / 2, 4)
            const acc = account(main)
            findChild(acc, "accountPage").contentY = 0
            acc.accountSteps = env.accountSteps
            acc.groups = env.groups
            acc.language = env.language
            acc.themeSetting = env.themeSetting
            acc.security = env.security
            // The header follows the tour's own account service too.
            main.hasAccount = Qt.binding(() => env.security.hasAccount)
            main.waitingForKeyring = Qt.binding(() => env.security.waitingForKeyring)
            main.keyringLocked = Qt.binding(() => env.security.keyringLocked)
            main.tabScreen(1).provider = env.wallet
            if (step.before)
                step.before()
            main._onTabSelected(step.tab)
            return main
        }

        function test_tour() {
            verify(TestSupport.ensureScreenshotDir())
            const saved = { locale: Language.locale, theme: ThemeSetting.themeMode }
            let count = 0
            // Every visible control a screen reader meets must have a name, in every step.
            const unnamed = []
            tryVerify(() => AccessibilityAudit.isActive(), 20000, "the screen reader session never came up")
            for (const theme of themes) {
                for (const language of languages) {
                    ThemeSetting.themeMode = theme.mode
                    Language.locale = language
                    for (const step of steps) {
                        const main = reset(step, language, theme.mode)
                        // The tab asks for a protection number one turn after it is shown, when
                        // one is due: the step may close that prompt, or show it.
                        const shownAccount = account(main)
                        tryVerify(() => !(shownAccount.isActive && shownAccount.actions.protectionPromptDue())
                                  || shownAccount.pinDialog.opened, 5000, step.name + ": the due prompt never opened")
                        step.open(main)
                        // The theme's colours, the dialog's opening and the notice's fading over.
                        tryVerify(() => TestSupport.settled(frame, AppTheme), 5000, step.name + " never settles")
                        const path = TestSupport.screenshotDir + "/" + step.name + "_" + theme.name + "_" + language + ".png"
                        grabImage(frame).save(path)
                        verify(TestSupport.fileExists(path), path)
                        for (const control of AccessibilityAudit.unnamedControls(frame))
                            unnamed.push(step.name + "_" + language + ": " + control)
                        ++count
                        // Close whatever the step opened before the next one.
                        const acc = account(main)
                        for (const d of [acc.pinDialog, acc.qrDialog, acc.backupDialog, acc.backupPasswordDialog,
                                         acc.restoreDialog, acc.deleteDialog, acc.replaceKeyDialog, acc.connectionDialog])
                            d.close()
                        tryVerify(() => !acc.pinDialog.visible && !acc.qrDialog.visible && !acc.backupDialog.visible
                                  && !acc.restoreDialog.visible && !acc.deleteDialog.visible
                                  && !acc.connectionDialog.visible)
                    }
                }
            }
            ThemeSetting.themeMode = saved.theme
            Language.locale = saved.locale
            compare(count, steps.length * themes.length * languages.length)
            verify(unnamed.length === 0, unnamed.length + " unnamed controls:\n" + unnamed.join("\n"))
        }
    }
}
