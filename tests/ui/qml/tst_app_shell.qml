import QtQuick
import QtTest
import Ostrel
import OstrelTest

// The shell around the screens: theme mode, pages on top of the main screen, the bottom notice
// and sharing.
Item {
    id: root
    width: 1280
    height: 720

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
            savedLocale = AppState.locale
            savedTheme = AppState.themeMode
        }
        function cleanupTestCase() {
            AppState.locale = savedLocale
            AppState.themeMode = savedTheme
        }
        function init() {
            AppState.locale = "en"
            AppState.themeMode = AppState.Light
        }
        function makeApp() {
            const host = createTemporaryObject(appComponent, root)
            verify(host !== null)
            tryVerify(() => Navigation.depth === 1)
            return host
        }

        function test_themeModeFollowsAppState() {
            makeApp()
            AppState.themeMode = AppState.Dark
            verify(AppTheme.dark)
            // The change is animated: the colour gets to the dark theme's value within the 200 ms.
            tryCompare(AppTheme, "windowBackground", AppTheme.darkTheme.windowBackground, 1000)
            AppState.themeMode = AppState.Light
            verify(!AppTheme.dark)
            tryCompare(AppTheme, "windowBackground", AppTheme.lightTheme.windowBackground, 1000)
        }

        function test_themeChangeIsAnimated() {
            makeApp()
            tryCompare(AppTheme, "windowBackground", AppTheme.lightTheme.windowBackground, 1000)
            AppState.themeMode = AppState.Dark
            wait(60)
            const mid = AppTheme.windowBackground
            verify(!Qt.colorEqual(mid, AppTheme.lightTheme.windowBackground)
                   && !Qt.colorEqual(mid, AppTheme.darkTheme.windowBackground),
                   "half-way through the change the colour is between the themes: " + mid)
            tryCompare(AppTheme, "windowBackground", AppTheme.darkTheme.windowBackground, 1000)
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
            compare(page.header.title, AppState.tr(data.titleKey))
            Navigation.pop()
            tryVerify(() => Navigation.depth === 1 && !Navigation.stack.busy)
            // The main screen with its selected tab is still the one underneath.
            compare(Navigation.stack.currentItem, main)
            compare(main.selectedTab, 2)
        }

        function test_escapeGoesBack_data() {
            return [
                { tag: "about", url: "qrc:/qt/qml/Ostrel/screens/AboutScreen.qml" },
                { tag: "terms", url: "qrc:/qt/qml/Ostrel/screens/TermsScreen.qml" }
            ]
        }
        function test_escapeGoesBack(data) {
            makeApp()
            Navigation.push(data.url)
            tryVerify(() => Navigation.depth === 2 && !Navigation.stack.busy)
            keyClick(Qt.Key_Escape)
            tryVerify(() => Navigation.depth === 1 && !Navigation.stack.busy)
        }

        function test_pagesInChinese() {
            makeApp()
            AppState.locale = "zh"
            const about = Navigation.push("qrc:/qt/qml/Ostrel/screens/AboutScreen.qml")
            tryVerify(() => !Navigation.stack.busy)
            compare(about.header.title, AppState.tr("about"))
            verify(about.header.title !== "About")
            verify(findChild(about, "shareWebsite").title !== "Share Website")
            // These stay English in both languages.
            compare(findChild(about, "versionLine").text, "Version 2.0.0 \u2022 Dec 2026")
            verify(findChild(about, "tagline").text.startsWith("End-to-End Encrypted Mesh Messenger & UTXO Wallet"))
            compare(findChild(about, "shareStore").subtitle, "Google Play Market")
            Navigation.pop()
            tryVerify(() => !Navigation.stack.busy)
            const terms = Navigation.push("qrc:/qt/qml/Ostrel/screens/TermsScreen.qml")
            tryVerify(() => !Navigation.stack.busy)
            compare(findChild(terms, "termsBody").text, AppState.tr("terms_content"))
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
            const about = Navigation.push("qrc:/qt/qml/Ostrel/screens/AboutScreen.qml")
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
