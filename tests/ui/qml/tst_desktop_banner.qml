import QtQuick
import QtTest
import Ostrel
import OstrelTest

// The update banner and the notification setting row: what they show (server texts as plain
// text), what their buttons call, and the setting switching the real notification centre.
Item {
    id: root
    width: 1000
    height: 400

    TestCase {
        id: tc
        name: "DesktopBanner"
        when: windowShown
        width: 1000
        height: 400

        // The banners' notice: a real UpdateNotice of the test's own, announced to as a server
        // announces a version; a new one for each test, since a dismissal stays.
        property UpdateNotice notice: null
        property int nextVersion: 100
        function announce(name, description, link) {
            TestSupport.announce(notice, ++nextVersion, name, description,
                                 link === undefined ? "https://ostrel.example/download" : link)
        }
        SignalSpy {
            id: openSpy
            target: tc.notice
            signalName: "openUrlRequested"
        }

        Component {
            id: bannerComponent
            UpdateBanner { width: 900 }
        }
        Component {
            id: settingsComponent
            NotificationSettings { width: 600 }
        }

        property string savedLocale
        property bool savedEnabled

        function initTestCase() {
            savedLocale = Language.locale
            savedEnabled = DesktopIntegration.notifications.enabled
        }
        function cleanupTestCase() {
            Language.locale = savedLocale
            DesktopIntegration.notifications.enabled = savedEnabled
        }
        function init() {
            Language.locale = "en"
            notice = TestSupport.newUpdateNotice(tc)
            openSpy.clear()
        }
        function cleanup() {
            notice.destroy()
            notice = null
        }

        function makeBanner() {
            const b = createTemporaryObject(bannerComponent, root, { notice: notice })
            verify(b !== null)
            return b
        }

        function test_realNoticeStartsHidden() {
            // Nothing was announced in this process: the program's own banner shows nothing, and
            // the test process (no QApplication) has no tray.
            const b = createTemporaryObject(bannerComponent, root)
            verify(b.notice !== null)
            verify(!b.visible)
            compare(b.height, 0)
            verify(!DesktopIntegration.trayAvailable)
        }

        function test_showsNameAndDescriptionAsPlainText() {
            const b = makeBanner()
            verify(!b.visible)
            announce("<b>2.0</b>", "<img src=\"file:///etc/passwd\"> Faster & safer")
            verify(b.visible)
            verify(b.height > 0)
            const title = findChild(b, "updateTitle")
            const description = findChild(b, "updateDescription")
            compare(title.text, "New version found: <b>2.0</b>")
            compare(title.textFormat, Text.PlainText)
            compare(description.text, "<img src=\"file:///etc/passwd\"> Faster & safer")
            compare(description.textFormat, Text.PlainText)
        }

        function test_titleWithoutName() {
            const b = makeBanner()
            announce("", "")
            compare(findChild(b, "updateTitle").text, "New version found")
            verify(!findChild(b, "updateDescription").visible)
            Language.locale = "zh"
            compare(findChild(b, "updateTitle").text, "发现新版本")
            compare(findChild(b, "updateButton").text, "更新")
        }

        function test_updateButtonOpensOnlyAllowedLinks() {
            const b = makeBanner()
            announce("2.0", "")
            const button = findChild(b, "updateButton")
            verify(button.enabled)
            mouseClick(button)
            compare(openSpy.count, 1)
            compare(String(openSpy.signalArguments[0][0]), "https://ostrel.example/download")
            // A newer announcement whose link is not http or https: nothing to open.
            announce("2.1", "", "javascript:alert(1)")
            verify(b.visible)
            verify(!button.enabled)
            mouseClick(button)
            compare(openSpy.count, 1)
        }

        function test_dismissHides() {
            const b = makeBanner()
            announce("2.0", "")
            verify(b.visible)
            const close = findChild(b, "dismissUpdateButton")
            compare(close.Accessible.name, "Dismiss")
            mouseClick(close)
            verify(!notice.visible)
            verify(!b.visible)
            compare(b.height, 0)
        }

        function test_settingSwitchesNotifications() {
            DesktopIntegration.notifications.enabled = true
            const row = createTemporaryObject(settingsComponent, root)
            verify(row !== null)
            const sw = findChild(row, "notificationsSwitch")
            verify(sw.checked)
            mouseClick(sw)
            verify(!DesktopIntegration.notifications.enabled)
            verify(!sw.checked)
            // A change made elsewhere still shows after the switch was toggled by hand.
            DesktopIntegration.notifications.enabled = true
            verify(sw.checked)
            // Keyboard: the row toggles on Enter.
            row.forceActiveFocus()
            keyClick(Qt.Key_Return)
            verify(!DesktopIntegration.notifications.enabled)
            mouseClick(row, 20, row.height / 2)
            verify(DesktopIntegration.notifications.enabled)
        }
    }
}
