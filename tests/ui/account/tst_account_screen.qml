import QtQuick
import QtQuick.Controls
import QtTest
import Ostrel
import OstrelAccountTest
import OstrelTest

// The account tab against its own account service, groups and account steps (AccountTestEnv):
// the protection prompt and groups, backup, restore, delete, creation and its failures, the
// unreadable-key state, the locked keyring, the QR dialog.
Item {
    id: root
    width: 900
    height: 1000

    Component {
        id: screenComponent
        AccountScreen {
            width: root.width
            height: root.height
            accountSteps: AccountTestEnv.accountSteps
            groups: AccountTestEnv.groups
            language: AccountTestEnv.language
            themeSetting: AccountTestEnv.themeSetting
            security: AccountTestEnv.security
            // The sums of the test's own wallet, as the header would have them.
            balance: AccountTestEnv.wallet.totalBalance
            payableBalance: AccountTestEnv.wallet.availableBalance
        }
    }

    SignalSpy {
        id: groupTicks
        target: AccountTestEnv.groups
        signalName: "groupTimerTicked"
    }

    TestCase {
        id: tc
        name: "AccountScreen"
        when: windowShown

        // For what must not happen: the screen decides whether to prompt one turn of the event
        // loop after it is made or shown (Qt.callLater), and an answer is handled at once; this
        // is many such turns, even on a loaded machine, and nothing else says "nothing came".
        readonly property int quietMs: 100

        property var notices: []
        Connections {
            target: Notices
            function onRequested(text, durationMs) { tc.notices.push({ text: text, ms: durationMs }) }
        }
        function lastNotice() { return notices.length > 0 ? notices[notices.length - 1] : null }

        readonly property QtObject env: AccountTestEnv
        readonly property QtObject groups: AccountTestEnv.groups
        readonly property QtObject steps: AccountTestEnv.accountSteps
        readonly property QtObject security: AccountTestEnv.security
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
            notices = []
            Clipboard.setText("sentinel")
        }

        function makeScreen(active) {
            const s = createTemporaryObject(screenComponent, root, { isActive: active })
            verify(s !== null)
            return s
        }
        function item(s, name) {
            const found = findChild(s, name)
            verify(found !== null, name)
            return found
        }
        function field(dialog, name) {
            const found = findChild(dialog.contentItem, name)
            verify(found !== null, name)
            return found
        }
        function shown(s, name) { return item(s, name).visible }
        // True once no layout between the item and the window still has to place it: a card
        // that was just shown has its buttons at a stale place and size until then.
        function laidOut(target) {
            for (let p = target; p; p = p.parent) {
                if (isPolishScheduled(p))
                    return false
            }
            return true
        }
        // Scrolls the page to the control, as a user would, and clicks it.
        function click(s, name) {
            const target = item(s, name)
            const page = item(s, "accountPage")
            tryVerify(function() { return target.visible && laidOut(target) }, 5000, name + " laid out")
            const at = target.mapToItem(page.contentItem, 0, 0)
            page.contentY = Math.max(0, Math.min(at.y - 80, page.contentHeight - page.height))
            // Where the click lands: the control's middle, inside the page's view.
            tryVerify(function() {
                const middle = target.mapToItem(page, target.width / 2, target.height / 2)
                return middle.y >= 0 && middle.y < page.height
            }, 5000, name + " scrolled into view")
            mouseClick(target)
        }
        function typeText(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i] === " " ? Qt.Key_Space : text[i])
        }
        // Opens the protection prompt with the shield button and answers it with `typed`.
        function answerProtectionPrompt(s, typed) {
            if (!s.pinDialog.opened)
                click(s, "setProtectionButton")
            tryCompare(s.pinDialog, "opened", true)
            typeText(typed)
            keyClick(Qt.Key_Return)
            tryCompare(s.pinDialog, "visible", false)
        }
        function unlockedScreen() {
            env.loadFixtureAccount()
            groups.backupGroupId = 42
            groups.groupId = 42
            const s = makeScreen(true)
            tryCompare(item(s, "backupDeleteRow"), "visible", true)
            return s
        }

        function test_promptOnEnteringTabAgainAfterCancel() {
            env.loadFixtureAccount()
            const s = makeScreen(false)
            wait(quietMs)
            verify(!s.pinDialog.opened)
            s.isActive = true
            tryCompare(s.pinDialog, "opened", true)
            compare(s.pinDialog.titleText, Language.tr("set_backup_passcode_prompt"))
            compare(s.pinDialog.prompt, "")
            compare(field(s.pinDialog, "pinField").text, "")
            keyClick(Qt.Key_Escape)
            tryCompare(s.pinDialog, "visible", false)
            compare(groups.backupGroupId, 0)
            verify(shown(s, "setProtectionButton"))
            s.isActive = false
            s.isActive = true
            tryCompare(s.pinDialog, "opened", true)
        }

        function test_noPromptWithoutAccountOrWithGroup() {
            const none = makeScreen(true)
            wait(quietMs)
            verify(!none.pinDialog.opened)
            none.destroy()
            env.loadFixtureAccount()
            groups.backupGroupId = 3
            const s = makeScreen(true)
            wait(quietMs)
            verify(!s.pinDialog.opened)
        }

        function test_zeroOrBlankSetsNothing_data() {
            return [
                { tag: "blank", typed: "" },
                { tag: "zero", typed: "0" },
                { tag: "zeros", typed: "000" }
            ]
        }
        function test_zeroOrBlankSetsNothing(data) {
            env.loadFixtureAccount()
            const s = makeScreen(false)
            answerProtectionPrompt(s, data.typed)
            compare(groups.backupGroupId, 0)
            compare(groups.groupId, 0)
            verify(shown(s, "setProtectionButton"))
            verify(!shown(s, "backupDeleteRow"))
        }

        function test_protectionNumberThenFallbackLocks() {
            env.loadFixtureAccount()
            const s = makeScreen(false)
            answerProtectionPrompt(s, "42")
            compare(groups.backupGroupId, 42)
            compare(groups.groupId, 42)
            verify(shown(s, "backupButton"))
            verify(shown(s, "deleteButton"))
            verify(!shown(s, "setProtectionButton"))
            verify(!shown(s, "unlockButton"))

            // Just under five minutes without activity: the timer looks and leaves it open.
            env.advanceClock(299000)
            groupTicks.clear()
            groupTicks.wait(5000)
            compare(groups.groupId, 42)
            verify(shown(s, "backupDeleteRow"))
            // Past five minutes: the group falls back to 0 and locks backup and delete.
            env.advanceClock(1001)
            tryCompare(groups, "groupId", 0)
            tryCompare(item(s, "unlockButton"), "visible", true)
            verify(!shown(s, "backupDeleteRow"))
            verify(item(s, "unlockButton").text.endsWith("(Current Group: 0)"), item(s, "unlockButton").text)
            compare(item(s, "unlockButton").text, "Switch to protection group to unlock backup (Current Group: 0)")
            compare(groups.backupGroupId, 42)
        }

        function test_unlockPrompt() {
            const s = unlockedScreen()
            groups.groupId = 0
            tryCompare(item(s, "unlockButton"), "visible", true)
            click(s, "unlockButton")
            tryCompare(s.pinDialog, "opened", true)
            compare(s.pinDialog.titleText, "Change group")
            compare(s.pinDialog.prompt, Language.tr("changed_to_group_title"))
            typeText("7")
            keyClick(Qt.Key_Return)
            tryCompare(s.pinDialog, "visible", false)
            // A wrong number is still a group: it becomes current, and the lock shows it.
            compare(groups.groupId, 7)
            compare(groups.backupGroupId, 42)
            verify(shown(s, "unlockButton"))
            verify(item(s, "unlockButton").text.endsWith("(Current Group: 7)"), item(s, "unlockButton").text)
            compare(notices.length, 0)

            click(s, "unlockButton")
            tryCompare(s.pinDialog, "opened", true)
            typeText("42")
            keyClick(Qt.Key_Return)
            tryCompare(item(s, "backupDeleteRow"), "visible", true)
            compare(groups.groupId, 42)
        }

        function test_emptyBackupPasswordDoesNothing_data() {
            return [
                { tag: "Enter", key: Qt.Key_Return },
                { tag: "Escape", key: Qt.Key_Escape }
            ]
        }
        function test_emptyBackupPasswordDoesNothing(data) {
            const s = unlockedScreen()
            click(s, "backupButton")
            tryCompare(s.backupPasswordDialog, "opened", true)
            keyClick(data.key)
            tryCompare(s.backupPasswordDialog, "visible", false)
            wait(quietMs)
            verify(!s.backupDialog.opened)
            compare(Clipboard.text(), "sentinel")
            compare(notices.length, 0)
        }

        function test_backupWithBlankPasswordRestoresWithIt() {
            const s = unlockedScreen()
            const address = security.hasAccount ? item(s, "addressText").text : ""
            click(s, "backupButton")
            tryCompare(s.backupPasswordDialog, "opened", true)
            verify(field(s.backupPasswordDialog, "passwordField").activeFocus)
            typeText("   ")
            compare(field(s.backupPasswordDialog, "passwordField").text, "   ")
            keyClick(Qt.Key_Return)
            tryCompare(s.backupDialog, "opened", true)
            const backup = s.backupDialog.backupText
            verify(backup.length > 100, backup.length)
            compare(Clipboard.text(), backup)
            compare(lastNotice().text, "\u2714 " + Language.tr("backup_copied"))
            compare(lastNotice().ms, 4000)
            compare(field(s.backupDialog, "backupText").text, backup)

            Clipboard.setText("something else")
            mouseClick(findChild(s.backupDialog.footer, "confirmButton"))
            tryCompare(s.backupDialog, "visible", false)
            compare(Clipboard.text(), backup)

            // The string opens with the blanks as typed, and not without them.
            env.reset()
            click(s, "restoreButton")
            tryCompare(s.restoreDialog, "opened", true)
            field(s.restoreDialog, "backupField").text = backup
            keyClick(Qt.Key_Return)
            tryCompare(s.restoreDialog, "opened", true)
            verify(!security.hasAccount)
            field(s.restoreDialog, "passwordField").text = "   "
            keyClick(Qt.Key_Return)
            tryCompare(s.restoreDialog, "visible", false)
            verify(security.hasAccount)
            compare(item(s, "addressText").text, address)
        }

        function test_restore_data() {
            return [
                { tag: "blanks around the string", pad: "  \n\t", password: "pass word", ok: true },
                { tag: "wrong password", pad: "", password: "pass Word", ok: false },
                { tag: "empty password", pad: "", password: "", ok: false },
                { tag: "not a backup string", text: "MSuNL6RLxEj7rjwBhVUK3vjEqLoLr48VfPNgno1LYLiUKXWu", password: "pass word", ok: false },
                { tag: "one character changed", change: true, password: "pass word", ok: false },
                { tag: "nothing entered", text: "", password: "", ok: false }
            ]
        }
        function test_restore(data) {
            let backup = env.fixtureBackup("pass word")
            verify(backup.length > 100)
            if (data.change)
                backup = backup.substring(0, 40) + (backup[40] === "a" ? "b" : "a") + backup.substring(41)
            const typed = data.text !== undefined ? data.text : data.pad + backup + data.pad
            // A protection group stored before stays after a restore.
            groups.backupGroupId = 5
            const s = makeScreen(true)
            click(s, "restoreButton")
            tryCompare(s.restoreDialog, "opened", true)
            compare(s.restoreDialog.titleText, "Restore")
            compare(field(s.restoreDialog, "backupField").placeholderText, "Enter the backup string")
            compare(field(s.restoreDialog, "passwordField").placeholderText, "Enter password for decrypt")
            compare(field(s.restoreDialog, "passwordField").echoMode, TextInput.Password)
            field(s.restoreDialog, "backupField").text = typed
            field(s.restoreDialog, "passwordField").text = data.password
            mouseClick(findChild(s.restoreDialog.footer, "confirmButton"))
            if (data.ok) {
                tryCompare(s.restoreDialog, "visible", false)
                verify(security.hasAccount)
                compare(item(s, "addressText").text, env.fixtureAddress)
                compare(lastNotice().text, Language.tr("congratulations_account"))
                compare(lastNotice().ms, 4000)
                compare(groups.backupGroupId, 5)
                verify(env.storedKeyText().length > 0)
            } else {
                // Refused: the notice says so and the dialog stays with what was typed.
                tryVerify(() => lastNotice() !== null, 5000, "no notice of the failed restore")
                verify(s.restoreDialog.opened)
                compare(field(s.restoreDialog, "backupField").text, typed)
                compare(field(s.restoreDialog, "passwordField").text, data.password)
                compare(lastNotice().text, "Failed to restore account. Check string and password.")
                compare(lastNotice().ms, 4000)
                verify(!security.hasAccount)
                compare(env.storedKeyText(), "")
                verify(shown(s, "noAccountCard"))
                // Cancel closes it and still changes nothing.
                mouseClick(findChild(s.restoreDialog.footer, "cancelButton"))
                tryCompare(s.restoreDialog, "visible", false)
                verify(!security.hasAccount)
            }
        }

        function test_deleteReturnsToCreateAndRestore() {
            const s = unlockedScreen()
            click(s, "deleteButton")
            tryCompare(s.deleteDialog, "opened", true)
            compare(s.deleteDialog.titleText, "Delete")
            // Cancelling keeps everything.
            keyClick(Qt.Key_Escape)
            tryCompare(s.deleteDialog, "visible", false)
            verify(security.hasAccount)
            compare(groups.backupGroupId, 42)

            click(s, "deleteButton")
            tryCompare(s.deleteDialog, "opened", true)
            mouseClick(findChild(s.deleteDialog.footer, "confirmButton"))
            tryCompare(s.deleteDialog, "visible", false)
            verify(!security.hasAccount)
            compare(env.storedKeyText(), "")
            compare(groups.groupId, 0)
            compare(groups.backupGroupId, 0)
            verify(shown(s, "noAccountCard"))
            verify(!shown(s, "accountCard"))
            verify(shown(s, "createButton"))
            verify(shown(s, "restoreButton"))
        }

        // A deep record is payable, a fresh one still pending: $1.25 payable, $0.02 pending.
        function addMoney() {
            env.setFloor(100)
            const txid = fill => { let hex = ""; for (let i = 0; i < 36; ++i) hex += fill; return hex }
            env.addRecord({ txid: txid("aa"), floor: 95, used: 0, usedby: "", direction: 0,
                            value: 1250000000, stamp: 1700000000000 })
            env.addRecord({ txid: txid("bb"), floor: 96, used: 0, usedby: "", direction: 0,
                            value: 20000000, stamp: 1700000001000 })
            env.wallet.loadWallet()
        }
        // A backup through the backup button, as the user makes one.
        function makeBackup(s) {
            if (!s.backupPasswordDialog.opened)
                click(s, "backupButton")
            tryCompare(s.backupPasswordDialog, "opened", true)
            typeText("pw")
            keyClick(Qt.Key_Return)
            tryCompare(s.backupDialog, "opened", true)
            mouseClick(findChild(s.backupDialog.footer, "confirmButton"))
            tryCompare(s.backupDialog, "visible", false)
        }
        function openDelete(s) {
            click(s, "deleteButton")
            tryCompare(s.deleteDialog, "opened", true)
        }

        // The confirmation states both sums and whether a backup was made. Money without a backup
        // needs the second, explicit confirmation: Delete (button or Enter) is refused until the
        // box is ticked. With a backup, or without money, Delete is one click as before.
        function test_deleteStatesMoneyAndBackup_data() {
            return [
                { tag: "money, no backup", money: true, backup: false, second: true,
                  payable: "Payable balance: $1.25", pending: "Pending: $0.02", backupLine: "delete_no_backup" },
                { tag: "money, backup made", money: true, backup: true, second: false,
                  payable: "Payable balance: $1.25", pending: "Pending: $0.02", backupLine: "delete_backup_made" },
                { tag: "no money, no backup", money: false, backup: false, second: false,
                  payable: "Payable balance: $0.00", pending: "Pending: $0.00", backupLine: "delete_no_backup" }
            ]
        }
        function test_deleteStatesMoneyAndBackup(data) {
            if (data.money)
                addMoney()
            const s = unlockedScreen()
            verify(!steps.backupMade)
            if (data.backup)
                makeBackup(s)
            compare(steps.backupMade, data.backup)
            openDelete(s)
            const dialog = s.deleteDialog
            compare(field(dialog, "payableBalanceLine").text, data.payable)
            compare(field(dialog, "pendingBalanceLine").text, data.pending)
            compare(field(dialog, "backupStateLine").text, Language.tr(data.backupLine))
            compare(field(dialog, "backupFirstButton").visible, !data.backup)
            const check = field(dialog, "moneyLostCheck")
            compare(check.visible, data.second)
            const confirm = findChild(dialog.footer, "confirmButton")
            if (data.second) {
                compare(check.text, "I understand this money is lost without a backup")
                verify(!confirm.enabled)
                mouseClick(confirm)
                keyClick(Qt.Key_Return)
                // Both are handled at once: nothing to wait for.
                verify(dialog.opened)
                verify(security.hasAccount)
                mouseClick(check)
                tryCompare(confirm, "enabled", true)
            }
            verify(confirm.enabled)
            mouseClick(confirm)
            tryCompare(dialog, "visible", false)
            verify(!security.hasAccount)
            verify(!steps.backupMade)
            verify(shown(s, "noAccountCard"))
        }

        // "Back up first" leaves the confirmation for the backup; after it the confirmation says
        // so and Delete needs one click. The box ticked once does not stay ticked for next time.
        function test_backupFirstFromTheDeleteConfirmation() {
            addMoney()
            const s = unlockedScreen()
            openDelete(s)
            mouseClick(field(s.deleteDialog, "moneyLostCheck"))
            tryCompare(findChild(s.deleteDialog.footer, "confirmButton"), "enabled", true)
            keyClick(Qt.Key_Escape)
            tryCompare(s.deleteDialog, "visible", false)
            openDelete(s)
            verify(!field(s.deleteDialog, "moneyLostCheck").checked)
            verify(!findChild(s.deleteDialog.footer, "confirmButton").enabled)

            mouseClick(field(s.deleteDialog, "backupFirstButton"))
            tryCompare(s.deleteDialog, "visible", false)
            verify(security.hasAccount)
            makeBackup(s)
            verify(steps.backupMade)

            openDelete(s)
            compare(field(s.deleteDialog, "backupStateLine").text, Language.tr("delete_backup_made"))
            verify(!field(s.deleteDialog, "moneyLostCheck").visible)
            verify(!field(s.deleteDialog, "backupFirstButton").visible)
            compare(field(s.deleteDialog, "payableBalanceLine").text, "Payable balance: $1.25")
            keyClick(Qt.Key_Escape)
            tryCompare(s.deleteDialog, "visible", false)

            // A restore starts without a known backup again.
            env.reset()
            steps.noteBackupMade()
            verify(steps.backupMade)
            click(s, "restoreButton")
            tryCompare(s.restoreDialog, "opened", true)
            field(s.restoreDialog, "backupField").text = env.fixtureBackup("pass word")
            field(s.restoreDialog, "passwordField").text = "pass word"
            keyClick(Qt.Key_Return)
            tryCompare(s.restoreDialog, "visible", false)
            verify(security.hasAccount)
            verify(!steps.backupMade)
        }

        function test_createTimeLine_data() {
            return [
                { tag: "createdAt 0 hides the line", withTime: false },
                { tag: "a recorded time is shown", withTime: true }
            ]
        }
        function test_createTimeLine(data) {
            if (data.withTime)
                env.loadFixtureAccount()
            else
                env.loadFixtureKeyWithoutTime()
            const s = makeScreen(false)
            verify(shown(s, "accountCard"))
            compare(shown(s, "createTimeLine"), data.withTime)
            if (data.withTime)
                compare(item(s, "createTimeLine").text,
                        "Create Time: " + Qt.formatDateTime(new Date(1700000000000), "yyyy-MM-dd HH:mm:ss"))
            compare(item(s, "publicKeyLine").text, "550 bytes (RSA 4096-bit)")
            verify(/^[0-9A-F]{100}$/.test(item(s, "privateKeyLine").text), item(s, "privateKeyLine").text)
            compare(item(s, "addressText").text, env.fixtureAddress)
        }

        function test_createAsksForProtectionNumber() {
            groups.backupGroupId = 5
            const s = makeScreen(true)
            const before = env.generatedKeys
            click(s, "createButton")
            verify(shown(s, "createSpinner"))
            verify(!shown(s, "createButton"))
            tryCompare(security, "hasAccount", true)
            tryCompare(s, "isCreating", false)
            compare(env.generatedKeys, before + 1)
            // A new account starts without a protection group and asks for one.
            compare(groups.backupGroupId, 0)
            tryCompare(s.pinDialog, "opened", true)
            compare(s.pinDialog.titleText, Language.tr("set_backup_passcode_prompt"))
            typeText("9")
            keyClick(Qt.Key_Return)
            tryCompare(s.pinDialog, "visible", false)
            compare(groups.backupGroupId, 9)
            compare(groups.groupId, 9)
            verify(shown(s, "backupDeleteRow"))
            verify(shown(s, "createTimeLine"))
        }

        function test_createFailureIsShown() {
            env.setCreationFails(true)
            const s = makeScreen(true)
            click(s, "createButton")
            tryCompare(s, "isCreating", false)
            tryVerify(() => lastNotice() !== null)
            verify(lastNotice().text.startsWith("Error creating account: "), lastNotice().text)
            verify(lastNotice().text.length > "Error creating account: ".length)
            compare(lastNotice().ms, 4000)
            verify(!security.hasAccount)
            verify(shown(s, "createButton"))
            verify(!s.pinDialog.opened)
        }

        function test_unreadableKeyNeedsConfirmation() {
            env.storeUnreadableKey()
            const stored = env.storedKeyText()
            const s = makeScreen(true)
            verify(shown(s, "noAccountCard"))
            verify(shown(s, "unreadableKeyNote"))
            const before = env.generatedKeys
            click(s, "createButton")
            tryCompare(s.replaceKeyDialog, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(s.replaceKeyDialog, "visible", false)
            // No key may be made in the background after a cancel.
            wait(quietMs)
            compare(env.storedKeyText(), stored)
            compare(env.generatedKeys, before)
            verify(!security.hasAccount)

            click(s, "createButton")
            tryCompare(s.replaceKeyDialog, "opened", true)
            mouseClick(findChild(s.replaceKeyDialog.footer, "confirmButton"))
            tryCompare(security, "hasAccount", true)
            verify(env.storedKeyText() !== stored)
            verify(!shown(s, "unreadableKeyNote"))
        }

        // An account whose keyring is locked is not "no account": the screen says to unlock
        // the keyring, offers Retry, and nothing may create or restore another account over it.
        function test_lockedKeyringWaitsAndRetries() {
            env.storeKeyInLockedKeyring()
            const stored = env.storedKeyText()
            const before = env.generatedKeys
            const s = makeScreen(true)
            verify(!security.hasAccount)
            verify(shown(s, "noAccountCard"))
            verify(shown(s, "keyringLockedTitle"))
            compare(item(s, "keyringLockedTitle").text, "Unlock your keyring to open your account")
            verify(shown(s, "keyringLockedDetail"))
            verify(shown(s, "keyringRetryButton"))
            verify(!shown(s, "createButton"))
            verify(!shown(s, "restoreButton"))
            verify(!shown(s, "unreadableKeyNote"))
            verify(!shown(s, "helpText"))
            // The unlock prompt was asked for at start and was dismissed.
            tryCompare(env, "unlockRequests", 1)
            tryCompare(security, "unlockPending", false)

            // Refused even when called past the hidden buttons, confirmation or not.
            verify(!s.actions.createAccount(true))
            compare(lastNotice().text, Language.tr("keyring_refuses_replace"))
            const backup = env.fixtureBackup("locked pass")
            compare(s.actions.restore(backup, "locked pass"), Language.tr("keyring_refuses_replace"))
            // Nor may one be made in the background after a refusal.
            wait(quietMs)
            compare(env.generatedKeys, before)
            compare(env.storedKeyText(), stored)
            verify(!security.hasAccount)

            // Retry asks for the prompt again.
            click(s, "keyringRetryButton")
            tryCompare(env, "unlockRequests", 2)
            tryCompare(security, "unlockPending", false)
            verify(security.keyringLocked)

            // Unlocked elsewhere: the account opens in this run, with its stored key.
            env.unlockKeyring()
            tryCompare(security, "hasAccount", true)
            verify(shown(s, "accountCard"))
            verify(!shown(s, "noAccountCard"))
            compare(s.actions.address, env.fixtureAddress)
            verify(security.keyProtected)
            verify(!shown(s, "keyNotProtectedNote"))
            compare(env.storedKeyText(), stored)
        }

        function test_lockedKeyringWordsInChinese() {
            Language.locale = "zh"
            env.storeKeyInLockedKeyring()
            const s = makeScreen(true)
            const title = item(s, "keyringLockedTitle").text
            const retry = item(s, "keyringRetryButton").text
            Language.locale = "en"
            compare(title, "请解锁密钥环以打开你的账户")
            compare(retry, "重试")
        }

        function test_keyNotProtectedIsSaid() {
            env.loadFixtureAccount()
            const s = makeScreen(false)
            verify(!security.keyProtected)
            verify(shown(s, "keyNotProtectedNote"))
        }

        function test_copyAddress() {
            env.loadFixtureAccount()
            const s = makeScreen(false)
            click(s, "copyAddressButton")
            compare(Clipboard.text(), env.fixtureAddress)
            compare(lastNotice().text, "Address copied to clipboard")
            compare(lastNotice().ms, 2000)
        }

        function test_qrDialog() {
            env.loadFixtureAccount()
            const s = makeScreen(false)
            click(s, "qrButton")
            tryCompare(s.qrDialog, "opened", true)
            compare(s.qrDialog.titleText, "Account QR Code")
            compare(s.qrDialog.qrCode.text, env.fixtureAddress)
            compare(s.qrDialog.qrCode.width, 200)
            compare(s.qrDialog.qrCode.version, 3)
            compare(field(s.qrDialog, "qrAddress").text, env.fixtureAddress)
            // One line, or two of equal halves: never a few letters alone on a line, at the
            // dialog's own width and at narrower ones (larger fonts, smaller screens).
            const shown = field(s.qrDialog, "qrAddress")
            const half = Math.ceil(env.fixtureAddress.length / 2)
            const natural = s.qrDialog.width
            for (const width of [natural, 360, 300]) {
                s.qrDialog.width = width
                tryVerify(() => shown.width <= s.qrDialog.availableWidth)
                verify(shown.lineCount <= 2, width + ": " + shown.lineCount)
                if (shown.lineCount === 2) {
                    compare(shown.positionToRectangle(half - 1).y, shown.positionToRectangle(0).y, width)
                    verify(shown.positionToRectangle(half).y > shown.positionToRectangle(0).y, width)
                }
            }
            s.qrDialog.width = natural

            const path = TestSupport.homeDir + "/qr_test.png"
            s.qrDialog.saveTo("file://" + path)
            verify(TestSupport.fileExists(path))
            compare(lastNotice().text, "QR code saved")
            s.qrDialog.saveTo("file://" + TestSupport.homeDir + "/no/such/folder/qr.png")
            compare(lastNotice().text, "Could not save the QR code")

            keyClick(Qt.Key_Return)
            tryCompare(s.qrDialog, "visible", false)
        }

        // The Connection setting from the keyboard alone, in both languages: Tab reaches the row
        // and moves through the dialog, Space picks, Enter saves; what is wrong keeps the dialog
        // open and says so. Every save is the program's own setting (the published one).
        function test_connectionSettingByKeyboard_data() {
            return [
                { tag: "en", locale: "en", direct: "Direct", proxy: "SOCKS5 proxy 127.0.0.1:9150",
                  tor: "SOCKS5 proxy 127.0.0.1:9050", torButton: "Local Tor (127.0.0.1:9050)",
                  noUser: "A password needs a user name", badPort: "The port is a number from 1 to 65535",
                  noAccount: "The password can be stored once an account exists" },
                { tag: "zh", locale: "zh", direct: "直接连接", proxy: "SOCKS5 代理 127.0.0.1:9150",
                  tor: "SOCKS5 代理 127.0.0.1:9050", torButton: "本机 Tor (127.0.0.1:9050)",
                  noUser: "填写密码时也需要填写用户名", badPort: "端口须为 1 到 65535 之间的数字",
                  noAccount: "创建账户后才能保存密码" }
            ]
        }
        function test_connectionSettingByKeyboard(data) {
            Language.locale = data.locale
            const s = makeScreen(false)
            const settings = s.connection
            verify(settings !== null)
            compare(settings.setDirect(), "")
            const row = item(s, "connectionRow")
            const value = item(s, "connectionValue")
            const dialog = s.connectionDialog
            const error = field(dialog, "connectionError")
            compare(value.text, data.direct)

            // Tab from the setting above reaches the row; Enter opens the dialog on "Direct".
            item(s, "notificationSettings").forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(row.activeFocus, "Tab reaches the Connection row")
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "opened", true)
            verify(field(dialog, "directButton").activeFocus)

            // SOCKS5 with a port that is no port: refused, the dialog stays; then a right one.
            keyClick(Qt.Key_Tab)
            verify(field(dialog, "proxyButton").activeFocus)
            keyClick(Qt.Key_Space)
            verify(dialog.useProxy)
            keyClick(Qt.Key_Tab)
            verify(field(dialog, "hostField").activeFocus)
            // A proxy used before (by the row before this one) is offered again.
            compare(field(dialog, "hostField").text, settings.proxyHost)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            typeText("127.0.0.1")
            keyClick(Qt.Key_Tab)
            verify(field(dialog, "portField").activeFocus)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            typeText("99999")
            keyClick(Qt.Key_Return)
            compare(error.text, data.badPort)
            verify(error.visible)
            verify(dialog.opened)
            verify(!settings.useProxy)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            typeText("9150")
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false)
            verify(settings.useProxy)
            compare(settings.proxyEndpoint, "127.0.0.1:9150")
            compare(value.text, data.proxy)

            // Opened again it shows the proxy; a password without a user name is refused, and
            // without an account no password can be sealed; Escape keeps the setting.
            row.forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "opened", true)
            verify(field(dialog, "proxyButton").activeFocus)
            compare(field(dialog, "hostField").text, "127.0.0.1")
            compare(field(dialog, "portField").text, "9150")
            compare(error.visible, false)
            for (let i = 0; i < 4; ++i)
                keyClick(Qt.Key_Tab)
            verify(field(dialog, "passwordField").activeFocus)
            typeText("secret")
            keyClick(Qt.Key_Return)
            compare(error.text, data.noUser)
            keyClick(Qt.Key_Backtab)
            verify(field(dialog, "userField").activeFocus)
            typeText("me")
            keyClick(Qt.Key_Return)
            compare(error.text, data.noAccount)
            verify(dialog.opened)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(settings.proxyEndpoint, "127.0.0.1:9150")
            compare(settings.proxyUser, "")

            // The one-click local Tor, then back to Direct.
            row.forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "opened", true)
            for (let i = 0; i < 5; ++i)
                keyClick(Qt.Key_Tab)
            const tor = findChild(dialog.contentItem, "localTorButton")
            verify(tor.activeFocus, "Tab reaches the local Tor button")
            compare(tor.text, data.torButton)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false)
            compare(settings.proxyEndpoint, "127.0.0.1:9050")
            compare(value.text, data.tor)

            row.forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "opened", true)
            keyClick(Qt.Key_Backtab)
            verify(field(dialog, "directButton").activeFocus)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false)
            verify(!settings.useProxy)
            compare(value.text, data.direct)
            Language.locale = "en"
        }

        function test_settingsFollowTheirHolders() {
            const s = makeScreen(false)
            const language = item(s, "languageBox")
            const theme = item(s, "themeBox")
            compare(language.currentValue, "en")
            AccountTestEnv.language.locale = "zh"
            compare(language.currentValue, "zh")
            AccountTestEnv.themeSetting.themeMode = ThemeSetting.Dark
            compare(theme.currentValue, ThemeSetting.Dark)
            AccountTestEnv.themeSetting.themeMode = ThemeSetting.System
            compare(theme.currentValue, ThemeSetting.System)
        }
    }
}
