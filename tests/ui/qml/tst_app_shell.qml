import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtTest
import Ostrel
import OstrelTest

// The shell around the screens: theme mode, pages on top of the main screen, the bottom notice
// and sharing.
Item {
    id: root
    width: 1280
    height: 720

    Component { id: aboutPage; AboutScreen {} }
    Component { id: termsPage; TermsScreen {} }

    TestCase {
        id: tc
        name: "AppShell"
        when: windowShown
        width: 1280
        height: 720

        Component {
            id: appComponent
            Item {
                width: 1280
                height: 720
                OstrelApp {}
            }
        }

        property string savedLocale
        property int savedTheme

        function initTestCase() {
            savedLocale = Language.locale
            savedTheme = ThemeSetting.themeMode
        }
        function cleanupTestCase() {
            Language.locale = savedLocale
            ThemeSetting.themeMode = savedTheme
        }
        function init() {
            Language.locale = "en"
            ThemeSetting.themeMode = ThemeSetting.Light
        }
        function makeApp() {
            const host = createTemporaryObject(appComponent, root)
            verify(host !== null)
            tryVerify(() => Navigation.depth === 1)
            return host
        }

        function test_themeModeFollowsThemeSetting() {
            makeApp()
            ThemeSetting.themeMode = ThemeSetting.Dark
            verify(AppTheme.dark)
            // The change is animated: the colour gets to the dark theme's value within the 200 ms.
            tryCompare(AppTheme, "windowBackground", AppTheme.darkTheme.windowBackground, 1000)
            ThemeSetting.themeMode = ThemeSetting.Light
            verify(!AppTheme.dark)
            tryCompare(AppTheme, "windowBackground", AppTheme.lightTheme.windowBackground, 1000)
        }

        function test_themeChangeIsAnimated() {
            makeApp()
            tryCompare(AppTheme, "windowBackground", AppTheme.lightTheme.windowBackground, 1000)
            ThemeSetting.themeMode = ThemeSetting.Dark
            wait(60)
            const mid = AppTheme.windowBackground
            verify(!Qt.colorEqual(mid, AppTheme.lightTheme.windowBackground)
                   && !Qt.colorEqual(mid, AppTheme.darkTheme.windowBackground),
                   "half-way through the change the colour is between the themes: " + mid)
            tryCompare(AppTheme, "windowBackground", AppTheme.darkTheme.windowBackground, 1000)
        }

        // The selector shows the mode in use from the start and keeps it across a language change.
        function test_themeSelectorShowsCurrentMode_data() {
            return [
                { tag: "system", mode: ThemeSetting.System, key: "theme_system" },
                { tag: "light", mode: ThemeSetting.Light, key: "theme_light" },
                { tag: "dark", mode: ThemeSetting.Dark, key: "theme_dark" }
            ]
        }
        function test_themeSelectorShowsCurrentMode(data) {
            ThemeSetting.themeMode = data.mode
            makeApp()
            const main = Navigation.stack.get(0)
            main._onTabSelected(2)
            const box = findChild(main, "themeBox")
            compare(box.currentValue, data.mode)
            const english = Language.tr(data.key)
            compare(box.displayText, english)
            Language.locale = "zh"
            compare(box.currentValue, data.mode)
            compare(box.displayText, Language.tr(data.key))
            verify(box.displayText !== english)
            Language.locale = "en"
            compare(box.displayText, english)
        }

        // WCAG contrast of two opaque colours.
        function luminance(c) {
            const lin = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
            return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b)
        }
        function contrast(a, b) {
            const la = luminance(a), lb = luminance(b)
            return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
        }
        function over(top, below) {
            const a = top.a
            return Qt.rgba(top.r * a + below.r * (1 - a), top.g * a + below.g * (1 - a), top.b * a + below.b * (1 - a), 1)
        }
        function settle(mode) {
            ThemeSetting.themeMode = mode
            tryVerify(() => Qt.colorEqual(AppTheme.windowBackground, AppTheme.current.windowBackground)
                            && Qt.colorEqual(AppTheme.primary, AppTheme.current.primary), 1000)
        }

        Component { id: optionComponent; ContactOptionDialog {} }

        // Every entry of every drop-down list is legible on the list's own background, and the
        // chosen entry is marked with the theme's selection tint.
        function test_dropDownListsReadable_data() {
            const rows = []
            for (const theme of [{ name: "light", mode: ThemeSetting.Light }, { name: "dark", mode: ThemeSetting.Dark }]) {
                for (const box of ["themeBox", "languageBox", "importanceBox"])
                    rows.push({ tag: theme.name + " " + box, mode: theme.mode, box: box })
            }
            return rows
        }
        function test_dropDownListsReadable(data) {
            const host = makeApp()
            settle(data.mode)
            const main = Navigation.stack.get(0)
            let box
            if (data.box === "importanceBox") {
                const dialog = createTemporaryObject(optionComponent, host)
                dialog.show({ tag: "Bob", importance: 1, icon: 0 })
                tryVerify(() => dialog.opened)
                box = dialog.importanceBox
                // The remark field's cursor too takes the theme's colour.
                verify(Qt.colorEqual(dialog.tagField.Material.accent, AppTheme.primary), String(dialog.tagField.Material.accent))
            } else {
                main._onTabSelected(2)
                box = findChild(main, data.box)
            }
            verify(box.currentIndex >= 0)
            box.popup.open()
            tryVerify(() => box.popup.opened)
            const list = box.popup.contentItem
            const surface = box.popup.background.color
            for (let i = 0; i < box.count; ++i) {
                const entry = list.itemAtIndex(i)
                verify(entry !== null, "entry " + i)
                const behind = over(entry.background ? entry.background.color : Qt.rgba(0, 0, 0, 0), surface)
                const ratio = contrast(entry.contentItem.color, behind)
                verify(ratio >= 4.5, "entry " + i + " " + entry.contentItem.color + " on " + behind + ": " + ratio.toFixed(2))
            }
            const chosen = list.itemAtIndex(box.currentIndex).background.color
            verify(Qt.colorEqual(chosen, AppTheme.navIndicator), "chosen entry on " + chosen)
            box.popup.close()
        }

        // A dialog's surface stands out from the dimmed page behind it, and its text cursor takes
        // the theme's colour.
        function test_dialogStandsOut_data() {
            return [{ tag: "light", mode: ThemeSetting.Light }, { tag: "dark", mode: ThemeSetting.Dark }]
        }
        function test_dialogStandsOut(data) {
            makeApp()
            settle(data.mode)
            const contacts = findChild(Navigation.stack.get(0), "contactsScreen")
            const dialog = contacts.addContactDialog
            contacts._showAddContactDialog()
            tryVerify(() => dialog.opened)
            // The dimming fades in: wait until the dialog stands out from the page behind it.
            let inside, page, ratio
            const standsOut = () => {
                const shot = grabImage(root.Window.window.contentItem)
                const topLeft = dialog.contentItem.mapToItem(null, 0, 0)
                inside = shot.pixel(topLeft.x + dialog.contentItem.width / 2, topLeft.y - 8)
                page = shot.pixel(150, root.height - 40)
                ratio = contrast(inside, page)
                return ratio >= 1.35
            }
            tryVerify(standsOut, 5000)
            verify(standsOut(), "dialog " + inside + " on page " + page + ": " + ratio.toFixed(2))
            verify(Qt.colorEqual(dialog.accountField.Material.accent, AppTheme.primary), String(dialog.accountField.Material.accent))
            dialog.close()
        }

        // ---- keyboard

        function focusByTab(item) {
            item.forceActiveFocus(Qt.TabFocusReason)
            verify(item.activeFocus)
        }
        function mainScreen() {
            return Navigation.stack.get(0)
        }

        // Enter and keypad Enter press a focused button as Space does.
        function test_enterPressesButtons_data() {
            const rows = []
            for (const key of [{ name: "Return", code: Qt.Key_Return }, { name: "keypad Enter", code: Qt.Key_Enter }]) {
                rows.push({ tag: "rail destination, " + key.name, key: key.code, control: "destination" })
                rows.push({ tag: "icon button, " + key.name, key: key.code, control: "aboutButton" })
                rows.push({ tag: "add button, " + key.name, key: key.code, control: "addFab" })
                rows.push({ tag: "dialog's Cancel, " + key.name, key: key.code, control: "cancelButton" })
            }
            return rows
        }
        function test_enterPressesButtons(data) {
            makeApp()
            const main = mainScreen()
            const contacts = findChild(main, "contactsScreen")
            if (data.control === "destination") {
                focusByTab(findChild(findChild(main, "navigationRail"), "destination1"))
                keyClick(data.key)
                compare(main.selectedTab, 1)
            } else if (data.control === "aboutButton") {
                main._onTabSelected(2)
                focusByTab(findChild(main, "aboutButton"))
                keyClick(data.key)
                tryVerify(() => Navigation.depth === 2 && !Navigation.stack.busy)
                Navigation.pop()
                tryVerify(() => Navigation.depth === 1 && !Navigation.stack.busy)
            } else if (data.control === "addFab") {
                focusByTab(findChild(contacts, "addFab"))
                keyClick(data.key)
                tryVerify(() => contacts.addContactDialog.opened)
                keyClick(Qt.Key_Escape)
                tryVerify(() => !contacts.addContactDialog.visible)
            } else {
                // Enter anywhere else in a dialog confirms; on its Cancel button it cancels.
                const dialog = contacts.groupDialog
                const before = ContactGroups.groupId
                contacts._showGroupDialog()
                tryVerify(() => dialog.opened)
                dialog.field.text = String(before + 1)
                focusByTab(findChild(dialog.contentItem, "cancelButton"))
                keyClick(data.key)
                tryVerify(() => !dialog.visible)
                compare(ContactGroups.groupId, before)
            }
        }

        // The arrows walk the rail as Tab does, without selecting.
        function test_arrowsWalkTheRail() {
            makeApp()
            const main = mainScreen()
            const rail = findChild(main, "navigationRail")
            const destination = i => findChild(rail, "destination" + i)
            focusByTab(destination(0))
            const steps = [[Qt.Key_Down, 1], [Qt.Key_Down, 2], [Qt.Key_Down, 2], [Qt.Key_Up, 1], [Qt.Key_Up, 0], [Qt.Key_Up, 0]]
            for (const [key, focused] of steps) {
                keyClick(key)
                verify(destination(focused).activeFocus, "destination " + focused)
                verify(destination(focused).visualFocus)
            }
            compare(main.selectedTab, 0)
        }

        // A dialog gives the focus back to the control that opened it, however it closes.
        function test_focusReturnsFromDialogs_data() {
            return [
                { tag: "add contact, Escape", opener: "addFab", dialog: "addContactDialog", close: Qt.Key_Escape },
                { tag: "group, Enter", opener: "groupButton", dialog: "groupDialog", close: Qt.Key_Return },
                { tag: "restore, Escape", tab: 2, opener: "restoreButton", dialog: "restoreDialog", close: Qt.Key_Escape }
            ]
        }
        function test_focusReturnsFromDialogs(data) {
            makeApp()
            const main = mainScreen()
            const before = ContactGroups.groupId
            const screen = findChild(main, data.tab === 2 ? "accountScreen" : "contactsScreen")
            if (data.tab)
                main._onTabSelected(data.tab)
            const opener = findChild(screen, data.opener)
            const dialog = screen[data.dialog]
            focusByTab(opener)
            keyClick(Qt.Key_Return)
            tryVerify(() => dialog.opened)
            verify(!opener.activeFocus)
            keyClick(data.close)
            tryVerify(() => !dialog.visible)
            tryVerify(() => opener.activeFocus, 1000, "focus back on " + data.opener)
            tryVerify(() => opener.visualFocus, 1000, "and shown, as it was opened from the keyboard")
            ContactGroups.groupId = before
        }

        // The empty state's add button is gone once the contact is added: the focus stays on the
        // page instead of resting on nothing, so the keys keep working.
        function test_focusStaysOnPageWhenOpenerVanishes() {
            makeApp()
            const group = ContactGroups.groupId
            ContactGroups.groupId = 9908
            tryCompare(ContactsProvider, "count", 0)
            const contacts = findChild(mainScreen(), "contactsScreen")
            const add = findChild(contacts, "emptyAddButton")
            focusByTab(add)
            keyClick(Qt.Key_Return)
            tryVerify(() => contacts.addContactDialog.opened)
            contacts.addContactDialog.accountField.text = "MQwd7fDvx4RhbCPdBByT2PVTt4mzS19VZ6p225rLt6uD9vi3"
            keyClick(Qt.Key_Return)
            tryVerify(() => !contacts.addContactDialog.visible)
            tryCompare(ContactsProvider, "count", 1)
            verify(!add.visible)
            tryVerify(() => mainScreen().activeFocus, 1000, "focus on " + root.Window.activeFocusItem)
            ContactGroups.groupId = group
        }

        // A page opened from a control gives the focus back to it when it closes.
        function test_focusReturnsFromPages() {
            makeApp()
            const main = mainScreen()
            main._onTabSelected(2)
            const about = findChild(main, "aboutButton")
            focusByTab(about)
            keyClick(Qt.Key_Return)
            tryVerify(() => Navigation.depth === 2 && !Navigation.stack.busy)
            keyClick(Qt.Key_Escape)
            tryVerify(() => Navigation.depth === 1 && !Navigation.stack.busy)
            tryVerify(() => about.activeFocus)
            tryVerify(() => about.visualFocus)
        }

        // Every control that Tab reaches draws its focus, with at least 3:1 contrast to how it
        // looks without it, on every tab in both themes.
        function test_tabWalkShowsFocus_data() {
            const rows = []
            for (const theme of [{ name: "light", mode: ThemeSetting.Light }, { name: "dark", mode: ThemeSetting.Dark }]) {
                for (const tab of [{ name: "contacts", index: 0 }, { name: "wallet", index: 1 }, { name: "account", index: 2 }])
                    rows.push({ tag: tab.name + ", " + theme.name, mode: theme.mode, tab: tab.index })
            }
            return rows
        }
        function ringContrast(withFocus, without, item) {
            const p = item.mapToItem(null, 0, 0)
            const x0 = Math.max(0, Math.floor(p.x) - 5), x1 = Math.min(root.width - 1, Math.ceil(p.x + item.width) + 5)
            const y0 = Math.max(0, Math.floor(p.y) - 5), y1 = Math.min(root.height - 1, Math.ceil(p.y + item.height) + 5)
            let best = 1
            // A band along the control's edge, inside and out, where a ring or border is drawn.
            const inBand = (x, y) => x - x0 < 10 || x1 - x < 10 || y - y0 < 10 || y1 - y < 10
            for (let y = y0; y <= y1; ++y) {
                for (let x = x0; x <= x1; ++x) {
                    if (!inBand(x, y))
                        x = Math.max(x, x1 - 10)
                    best = Math.max(best, contrast(withFocus.pixel(x, y), without.pixel(x, y)))
                }
            }
            return best
        }
        function test_tabWalkShowsFocus(data) {
            const host = makeApp()
            settle(data.mode)
            const main = mainScreen()
            const group = ContactGroups.groupId
            ContactGroups.groupId = 9907
            if (ContactsProvider.count === 0)
                verify(ContactsProvider.addContact("MR34t9Y2mouWqRKGsTS58eJ6FwoddCn2SFe5PT33DWsH5T6g", "Focus") === "")
            tryVerify(() => ContactsProvider.count > 0)
            main._onTabSelected(data.tab)
            const rail = findChild(main, "navigationRail")
            focusByTab(findChild(rail, "destination" + data.tab))
            const seen = []
            for (let step = 0; step < 30; ++step) {
                keyClick(Qt.Key_Tab)
                const item = root.Window.activeFocusItem
                if (seen.indexOf(item) >= 0)
                    break
                seen.push(item)
                // Let scrolling and the style's own focus animations finish.
                wait(350)
                const withFocus = grabImage(root.Window.window.contentItem)
                // Away from every control, without scrolling anything.
                root.forceActiveFocus()
                wait(350)
                const without = grabImage(root.Window.window.contentItem)
                const ratio = ringContrast(withFocus, without, item)
                verify(ratio >= 3, (item.objectName || String(item)) + " shows its focus with contrast " + ratio.toFixed(2))
                item.forceActiveFocus(Qt.TabFocusReason)
            }
            verify(seen.length >= 3, "the walk met " + seen.length + " controls")
            ContactGroups.groupId = group
        }

        Component { id: payComponent; PayDialog {} }

        // At the window's smallest size the main screen keeps room for its tab, and every dialog
        // fits inside the window.
        function test_minimumWindowSize_data() {
            return [
                { tag: "add contact", screen: "contactsScreen", dialog: "addContactDialog", open: d => d.open() },
                { tag: "group", screen: "contactsScreen", dialog: "groupDialog", open: d => d.show("Change group", "Please enter any number", 0) },
                { tag: "contact options", make: optionComponent, open: d => d.show({ tag: "Bob", importance: 1, icon: 0 }) },
                { tag: "pay", make: payComponent, open: d => d.show(5000000000, "Bob") },
                { tag: "restore", screen: "accountScreen", dialog: "restoreDialog", open: d => d.open() },
                { tag: "backup password", screen: "accountScreen", dialog: "backupPasswordDialog", open: d => d.open() },
                { tag: "backup", screen: "accountScreen", dialog: "backupDialog",
                  open: d => { d.backupText = "x".repeat(1200); d.open() } },
                { tag: "delete", screen: "accountScreen", dialog: "deleteDialog", open: d => d.open() },
                { tag: "replace key", screen: "accountScreen", dialog: "replaceKeyDialog", open: d => d.open() },
                { tag: "QR code", screen: "accountScreen", dialog: "qrDialog",
                  open: d => { d.address = "MRShBk5sW5uoda7H3WnArejiC7LBEDPCALWLNztWFoeShVk5"; d.open() } }
            ]
        }
        function test_minimumWindowSize(data) {
            const host = makeApp()
            const win = root.Window.window
            const saved = Qt.size(win.width, win.height)
            verify(win.minimumWidth > 0 && win.minimumHeight > 0, "the window has a minimum size")
            win.width = win.minimumWidth
            win.height = win.minimumHeight
            host.width = win.width
            host.height = win.height
            const overlay = win.Overlay.overlay
            tryVerify(() => overlay.width === win.minimumWidth && overlay.height === win.minimumHeight,
                      1000, "overlay " + overlay.width + "x" + overlay.height)
            try {
                const main = mainScreen()
                verify(findChild(main, "navigationBar").visible)
                verify(findChild(main, "tabs").height >= 200, "room for the tab: " + findChild(main, "tabs").height)
                const dialog = data.make ? createTemporaryObject(data.make, host)
                                         : findChild(main, data.screen)[data.dialog]
                verify(dialog, data.tag)
                data.open(dialog)
                tryVerify(() => dialog.opened)
                const box = dialog.contentItem.parent
                const topLeft = dialog.background.mapToItem(null, 0, 0)
                verify(topLeft.x >= 0 && topLeft.y >= 0, "dialog at " + topLeft)
                verify(topLeft.x + dialog.width <= win.width, "dialog " + dialog.width + " wide")
                verify(topLeft.y + dialog.height <= win.height, "dialog " + dialog.height + " high")
                // Nothing inside is cut off: the content asks for no more than it gets.
                verify(dialog.implicitHeight <= dialog.height + 0.5, "content needs " + dialog.implicitHeight + ", gets " + dialog.height)
                dialog.close()
                tryVerify(() => !dialog.visible)
            } finally {
                win.width = saved.width
                win.height = saved.height
                host.width = saved.width
                host.height = saved.height
            }
        }

        function test_aboutAndTermsOpenOnTopAndReturn_data() {
            return [
                { tag: "about", button: "aboutButton", titleKey: "about" },
                { tag: "terms", button: "termsRow", titleKey: "terms_of_service" }
            ]
        }
        function test_aboutAndTermsOpenOnTopAndReturn(data) {
            const host = makeApp()
            const main = Navigation.stack.get(0)
            main._onTabSelected(2)
            const button = findChild(main, data.button)
            verify(button !== null, data.button)
            button.clicked()
            tryVerify(() => Navigation.depth === 2)
            const page = Navigation.stack.currentItem
            tryVerify(() => !Navigation.stack.busy)
            compare(page.header.title, Language.tr(data.titleKey))
            Navigation.pop()
            tryVerify(() => Navigation.depth === 1 && !Navigation.stack.busy)
            // The main screen with its selected tab is still the one underneath.
            compare(Navigation.stack.currentItem, main)
            compare(main.selectedTab, 2)
        }

        function test_escapeGoesBack_data() {
            return [
                { tag: "about", page: aboutPage },
                { tag: "terms", page: termsPage }
            ]
        }
        function test_escapeGoesBack(data) {
            makeApp()
            Navigation.push(data.page)
            tryVerify(() => Navigation.depth === 2 && !Navigation.stack.busy)
            keyClick(Qt.Key_Escape)
            tryVerify(() => Navigation.depth === 1 && !Navigation.stack.busy)
        }

        function test_pagesInChinese() {
            makeApp()
            Language.locale = "zh"
            const about = Navigation.push(aboutPage)
            tryVerify(() => !Navigation.stack.busy)
            compare(about.header.title, Language.tr("about"))
            verify(about.header.title !== "About")
            verify(findChild(about, "shareWebsite").title !== "Share Website")
            // These stay English in both languages.
            compare(findChild(about, "versionLine").text, "Version 2.0.0 \u2022 Dec 2026")
            verify(findChild(about, "tagline").text.startsWith("End-to-End Encrypted Mesh Messenger & UTXO Wallet"))
            compare(findChild(about, "shareStore").subtitle, "Google Play Market")
            Navigation.pop()
            tryVerify(() => !Navigation.stack.busy)
            const terms = Navigation.push(termsPage)
            tryVerify(() => !Navigation.stack.busy)
            compare(findChild(terms, "termsBody").text, Language.tr("terms_content"))
            verify(!findChild(terms, "termsBody").text.startsWith("This is an encrypted"))
            Navigation.pop()
            tryVerify(() => !Navigation.stack.busy)
        }

        function test_noticeDurations_data() {
            return [
                { tag: "short", short: true, ms: 2000 },
                { tag: "long", short: false, ms: 4000 }
            ]
        }
        function test_noticeDurations(data) {
            const host = makeApp()
            const notice = findChild(host, "bottomNotice")
            verify(!notice.showing)
            if (data.short)
                Notices.showShort("copied")
            else
                Notices.show("something failed")
            verify(notice.showing)
            compare(notice.durationMs, data.ms)
            wait(data.ms - 600)
            verify(notice.showing, "still shown before its time is up")
            tryVerify(() => !notice.showing, 1500)
        }

        function test_shareCopiesAndSaysSo() {
            const host = makeApp()
            const about = Navigation.push(aboutPage)
            tryVerify(() => !Navigation.stack.busy)
            mouseClick(findChild(about, "shareWebsite"))
            compare(TestSupport.clipboardText(), about.websiteUrl)
            const notice = findChild(host, "bottomNotice")
            verify(notice.showing)
            compare(notice.durationMs, Notices.shortMs)
            verify(notice.text.length > 0)
            mouseClick(findChild(about, "shareStore"))
            compare(TestSupport.clipboardText(), about.storeUrl)
            Navigation.pop()
            tryVerify(() => !Navigation.stack.busy)
        }
    }
}
