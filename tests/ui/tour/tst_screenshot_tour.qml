import QtQuick
import QtTest
import OstrelAudit
import Ostrel
import OstrelTest

// Renders every screen and state listed in `steps`, in the light and dark theme and in English and
// Chinese, to <build>/screenshots/<step>_<theme>_<language>.png for people to look at.
// To add a screen: append a step; `open(main)` gets the main screen and puts the window into the
// state to show (push a page, open a dialog, select a tab, ...). Everything is reset between steps.
Item {
    id: root
    width: 1280
    height: 720

    Item {
        id: frame
        width: 1280
        height: 720
        OstrelApp {}
        ContactsTourSteps { id: contactsTour }
    }

    Component { id: aboutPage; AboutScreen {} }
    Component { id: termsPage; TermsScreen {} }

    TestCase {
        id: tc
        name: "ScreenshotTour"
        when: windowShown
        width: 1280
        height: 720

        readonly property var steps: [
            { name: "main_contacts", open: main => main._onTabSelected(0) },
            { name: "main_wallet", open: main => main._onTabSelected(1) },
            { name: "main_account", open: main => main._onTabSelected(2) },
            { name: "main_catching_up", open: main => TestSupport.publishSync({ announcedFloor: 4096 }) },
            { name: "main_connecting", open: main => TestSupport.publishSync({ statusName: "connecting" }) },
            { name: "main_not_connected", open: main => TestSupport.publishSync({ statusName: "disconnected" }) },
            { name: "main_no_account", open: main => {
                TestSupport.resetSync()
                main.hasAccount = false
            } },
            { name: "main_narrow", width: 400, open: main => main._onTabSelected(1) },
            { name: "about", open: main => Navigation.push(aboutPage) },
            { name: "about_shared", open: main => {
                const about = Navigation.push(aboutPage)
                Share.text(about.websiteUrl, about.shareSubject)
            } },
            { name: "terms", open: main => Navigation.push(termsPage) },
            { name: "terms_narrow", width: 400, open: main => Navigation.push(termsPage) },
            { name: "contacts_rows", open: main => contactsTour.showRows(contacts(main)) },
            { name: "contacts_rows_narrow", width: 400, open: main => contactsTour.showRows(contacts(main)) },
            { name: "contacts_empty", open: main => contactsTour.showEmpty(contacts(main)) },
            { name: "contacts_search_messages", open: main => contactsTour.showMessageSearch(contacts(main)) },
            { name: "contacts_search_messages_narrow", width: 400,
              open: main => contactsTour.showMessageSearch(contacts(main)) },
            { name: "contacts_add_error", open: main => contactsTour.showAddError(contacts(main)) },
            { name: "dialog_pin", open: main => contactsTour.showGroup(contacts(main)) },
            { name: "dialog_contact_option", open: main => contactsTour.showOption(contacts(main)) },
            { name: "dialog_pay", open: main => contactsTour.showPay(contacts(main), false) },
            { name: "dialog_pay_error", open: main => contactsTour.showPay(contacts(main), true) }
        ]
        function contacts(main) { return findChild(main, "contactsScreen") }
        readonly property var themes: [
            { name: "light", mode: ThemeSetting.Light },
            { name: "dark", mode: ThemeSetting.Dark }
        ]
        readonly property var languages: ["en", "zh"]

        // Each step starts caught up: floor, time and balances as a user sees them day to day.
        function reset(step) {
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
            // Synchronised to floor 1024 with money, as the engine would say.
            TestSupport.publishSync({ statusName: "connected", running: true, currentFloor: 1024,
                                      floorTime: new Date(2026, 11, 20, 2, 55, 1).getTime(),
                                      balance: 1600000000, payableBalance: 1520000000, announcedFloor: 1024 })
            frame.width = step.width || 1280
            const main = Navigation.stack.get(0)
            contactsTour.reset(contacts(main))
            // No notice of the previous step may show in this one, nor the hover of a row under
            // the pointer.
            findChild(frame, "bottomNotice").display("", 1)
            mouseMove(frame, frame.width / 2, 4)
            main.hasAccount = true
            main._onTabSelected(0)
            return main
        }
        function cleanupTestCase() { TestSupport.resetSync() }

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
                        const main = reset(step)
                        step.open(main)
                        // The page's transition, the theme's colours and any dialog's opening over.
                        tryVerify(() => !Navigation.stack.busy && TestSupport.settled(frame, AppTheme), 5000,
                                  step.name + " never settles")
                        const path = TestSupport.screenshotDir + "/" + step.name + "_" + theme.name + "_" + language + ".png"
                        grabImage(frame).save(path)
                        verify(TestSupport.fileExists(path), path)
                        for (const control of AccessibilityAudit.unnamedControls(frame))
                            unnamed.push(step.name + "_" + language + ": " + control)
                        ++count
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
