import QtQuick
import QtTest
import Ostrel
import OstrelChatTest

// The chat page's comforts in the screenshot tour: the "New messages" line under day headers with
// the button back to the newest message, the headers of days long ago, a message's menu for a text
// and for a picture, the question before a link opens, the button's count of messages that came
// while scrolled up, and a kept draft. Light and dark, English and Chinese, into
// <build>/screenshots/chat_comforts_<step>_<theme>_<language>.png.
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

    // A client that has caught up.
    QtObject {
        id: synced
        property string statusName: "connected"
        property double currentFloor: 1024
        property double floorTime: Date.now()
        property double balance: 12840000000
        property double payableBalance: 12340000000
        property double announcedFloor: 1024
    }

    Component { id: chatPage; ChatScreen {} }

    TestCase {
        id: tc
        name: "ChatComfortsTour"
        when: windowShown

        property var unread: null
        property var days: null
        property var links: null
        property var drafted: null
        property var chat: null

        readonly property double hour: 3600 * 1000
        readonly property double day: 24 * hour
        function todayAt(h, m) {
            const d = new Date()
            d.setHours(h, m, 0, 0)
            // Before that time of day the tour runs "today" in the small hours instead.
            return Math.min(d.getTime(), Date.now() - 60000)
        }

        function initTestCase() {
            unread = ChatFixture.addContact("", "Mara Quist")
            const a = unread.address
            ChatFixture.addText(a, todayAt(18, 40) - day, 0, "Are we still on for the market tomorrow?")
            ChatFixture.addText(a, todayAt(18, 42) - day, 1, "Yes! 9:30 at the north gate.")
            ChatFixture.addText(a, todayAt(18, 45) - day, 0, "Perfect, I'll bring the bags.")
            ChatFixture.addText(a, todayAt(7, 50), 1, "Running ten minutes late, sorry")
            ChatFixture.setLastSeen(a, todayAt(7, 55))
            ChatFixture.addText(a, todayAt(8, 2), 0, "No rush, the bakery stand opens at 10 anyway.")
            ChatFixture.addText(a, todayAt(8, 3), 0, "Here is the map they sent: https://market.example/map?stand=14")
            ChatFixture.addText(a, todayAt(8, 4), 0, "我们在北门见 👋")
            ChatFixture.addAttachment(a, todayAt(8, 5), 0, "stand.png", "image/png", ChatFixture.picture(640, 400, "#81C784"))
            ChatFixture.addText(a, todayAt(8, 6), 0, "That's the one with the honey.\nThey also have the rye bread you liked,\nbut only until noon.")
            ChatFixture.addText(a, todayAt(8, 6) + 30000, 0, "And bring cash, their card reader is broken again.")
            ChatFixture.addText(a, todayAt(8, 7), 0, "See you soon!")

            days = ChatFixture.addContact("", "Archive")
            const d = days.address
            const lastYear = new Date()
            lastYear.setFullYear(lastYear.getFullYear() - 1, 10, 3)
            lastYear.setHours(16, 20, 0, 0)
            ChatFixture.addText(d, lastYear.getTime(), 0, "Happy to help with the move next weekend.")
            ChatFixture.addText(d, lastYear.getTime() + 5 * 60000, 1, "Thank you, that means a lot.")
            ChatFixture.addText(d, todayAt(12, 0) - 6 * day, 0, "Did the boxes fit in the van?")
            ChatFixture.addText(d, todayAt(12, 10) - 6 * day, 1, "All but the lamp 😅")
            ChatFixture.addText(d, todayAt(21, 30) - 2 * day, 0, "Dinner on Friday?")
            ChatFixture.addText(d, todayAt(23, 59) - day, 1, "Sure, see you then")
            ChatFixture.addText(d, todayAt(0, 1), 0, "Great, booked for eight.")

            links = ChatFixture.addContact("", "Unknown sender")
            ChatFixture.addText(links.address, todayAt(9, 0), 0,
                                "Your parcel is waiting: https://\u0430pple-support.example@parcel-track.example/confirm?id=88201.")
            ChatFixture.setLastSeen(links.address, Date.now())

            drafted = ChatFixture.addContact("", "Ivo")
            ChatFixture.addText(drafted.address, todayAt(6, 30), 0, "Can you send me the address of the venue?")
        }

        function openChat(contact) {
            chat = Navigation.push(chatPage, { contact: contact })
            tryVerify(() => !Navigation.stack.busy)
            chat.client = synced
            tryVerify(() => !chat.provider.isLoading, 5000)
            return chat
        }
        function rowWith(text) {
            for (let row = 0; row < chat.messageCount; ++row) {
                const item = chat.messageList.itemAtIndex(row)
                if (item && (item.text.indexOf(text) >= 0 || item.fileName === text))
                    return row
            }
            return -1
        }
        function menuOn(text) {
            tryVerify(() => rowWith(text) >= 0)
            const row = rowWith(text)
            chat.messageList.positionViewAtIndex(row, ListView.Center)
            const bubble = chat.messageList.itemAtIndex(row)
            mouseClick(findChild(bubble, "bubbleShape"), 30, 20, Qt.RightButton)
            tryVerify(() => chat.messageMenu.opened)
        }

        readonly property var steps: [
            { name: "unread", open: () => {
                ChatFixture.setLastSeen(unread.address, todayAt(7, 55))
                openChat(unread)
                tryVerify(() => chat.jumpButton.visible)
            } },
            { name: "days", open: () => {
                openChat(days)
                tryCompare(chat, "messageCount", 7)
                chat.messageList.positionViewAtEnd()
            } },
            { name: "days_narrow", width: 420, open: () => {
                openChat(days)
                tryCompare(chat, "messageCount", 7)
            } },
            { name: "menu_text", open: () => {
                openChat(days)
                tryCompare(chat, "messageCount", 7)
                menuOn("Dinner on Friday?")
            } },
            { name: "menu_picture", open: () => {
                openChat(unread)
                menuOn("stand.png")
            } },
            { name: "link_dialog", open: () => {
                openChat(links)
                tryCompare(chat, "messageCount", 1)
                const item = chat.messageList.itemAtIndex(0)
                chat._openLink(item.text, 0)
                tryVerify(() => chat.linkDialog.opened)
            } },
            { name: "jump_count", open: () => {
                openChat(days)
                tryCompare(chat, "messageCount", 7)
                chat.messageList.positionViewAtEnd()
                tryVerify(() => chat.jumpButton.visible)
                chat.scrollKeeper.arrivedWhileUp = 3
            } },
            { name: "draft", open: () => {
                openChat(drafted)
                chat.inputBar.text = "The venue is on Harbour Street 12,\nsecond floor — ring twice"
            } }
        ]
        readonly property var themes: [
            { name: "light", mode: ThemeSetting.Light },
            { name: "dark", mode: ThemeSetting.Dark }
        ]
        readonly property var languages: ["en", "zh"]

        function reset(step) {
            if (chat) {
                chat.messageMenu.close()
                chat.linkDialog.close()
                chat = null
            }
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
            frame.width = step.width || 1280
        }

        // The colours that follow a theme change over AppTheme.animationMs.
        readonly property var themeColours: ["primary", "secondary", "surface", "windowBackground",
            "appBarBackground", "appBarText", "cardBackground", "dialogBackground", "popupBackground",
            "inputFill", "navBackground", "navIndicator", "navLabel", "text", "textSecondary", "divider",
            "scrim", "dialogOutline"]
        // Nothing still moving: the theme's colours at their ends, no page coming or going, the
        // chat's list placed.
        function still() {
            return themeColours.every(name => Qt.colorEqual(AppTheme[name], AppTheme.current[name]))
                && !Navigation.stack.busy && (chat === null || !chat.scrollKeeper.settling)
        }

        function test_tour() {
            verify(ChatFixture.ensureScreenshotDir())
            const saved = { locale: Language.locale, theme: ThemeSetting.themeMode }
            let count = 0
            for (const theme of themes) {
                for (const language of languages) {
                    ThemeSetting.themeMode = theme.mode
                    Language.locale = language
                    for (const step of steps) {
                        reset(step)
                        step.open()
                        tryVerify(() => still(), 5000, step.name + " comes to rest")
                        const path = ChatFixture.screenshotDir + "/chat_comforts_" + step.name + "_" + theme.name + "_" + language + ".png"
                        // save() gives no result on this Qt; the file must exist and hold an image.
                        grabImage(frame).save(path)
                        verify(ChatFixture.readFile(path).byteLength > 1000, path)
                        ++count
                    }
                }
            }
            reset({})
            ThemeSetting.themeMode = saved.theme
            Language.locale = saved.locale
            compare(count, steps.length * themes.length * languages.length)
        }
    }
}
