import QtQuick
import QtQuick.Layouts
import QtTest
import Ostrel
import OstrelTest

// Screenshots of the update banner where the main screen shows it (floating over the top of the
// tab content), wide and narrow, and of the notification setting row as the account tab's
// settings card holds it; light and dark, English and Chinese, into
// <build>/screenshots/update_banner_*.png and notification_setting_*.png.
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

    Rectangle {
        id: settingsFrame
        visible: false
        width: 640
        height: 120
        color: AppTheme.windowBackground
        Card {
            anchors.fill: parent
            anchors.margins: 16
            NotificationSettings {
                anchors.fill: parent
                anchors.margins: 8
            }
        }
    }

    TestCase {
        name: "DesktopTour"
        when: windowShown
        width: 1280
        height: 720

        readonly property var steps: [
            { name: "update_banner", width: 1280, tab: 0 },
            { name: "update_banner_wallet", width: 1280, tab: 1 },
            { name: "update_banner_narrow", width: 400, tab: 0 }
        ]

        function test_tour() {
            verify(TestSupport.ensureScreenshotDir())
            // A real notice of the test's own, with a version announced as a server does.
            const notice = TestSupport.newUpdateNotice(root)
            TestSupport.announce(notice, 100, "1.1.0", "Faster catch-up after long pauses, notifications for new messages and a tray icon with the unread count.",
                                 "https://ostrel.example/download")
            verify(notice.visible)
            const saved = { locale: Language.locale, theme: ThemeSetting.themeMode }
            let count = 0
            for (const theme of [{ name: "light", mode: ThemeSetting.Light }, { name: "dark", mode: ThemeSetting.Dark }]) {
                for (const language of ["en", "zh"]) {
                    ThemeSetting.themeMode = theme.mode
                    Language.locale = language
                    for (const step of steps) {
                        Navigation.popToMain()
                        tryVerify(() => !Navigation.stack.busy)
                        frame.width = step.width
                        // No hover of what happens to be under the pointer.
                        mouseMove(frame, frame.width / 2, 4)
                        const main = Navigation.stack.get(0)
                        main._onTabSelected(step.tab)
                        // The main screen's own banner, told of the test's notice.
                        const banner = findChild(main, "updateBanner")
                        verify(banner !== null)
                        banner.notice = notice
                        tryVerify(() => banner.visible)
                        tryVerify(() => TestSupport.settled(frame, AppTheme), 5000, step.name + " never settles")
                        const path = TestSupport.screenshotDir + "/" + step.name + "_" + theme.name + "_" + language + ".png"
                        grabImage(frame).save(path)
                        verify(TestSupport.fileExists(path), path)
                        banner.notice = DesktopIntegration.updateNotice
                        ++count
                    }
                    settingsFrame.visible = true
                    tryVerify(() => TestSupport.settled(settingsFrame, AppTheme), 5000, "the setting row never settles")
                    const settingsPath = TestSupport.screenshotDir + "/notification_setting_" + theme.name + "_" + language + ".png"
                    grabImage(settingsFrame).save(settingsPath)
                    verify(TestSupport.fileExists(settingsPath), settingsPath)
                    settingsFrame.visible = false
                }
            }
            frame.width = 1280
            ThemeSetting.themeMode = saved.theme
            Language.locale = saved.locale
            compare(count, steps.length * 4)
        }
    }
}
