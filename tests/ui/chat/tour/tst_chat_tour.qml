import QtQuick
import QtTest
import OstrelAudit
import Ostrel
import OstrelChatTest

// The chat page's entries of the screenshot tour: a conversation with sent and received texts, a
// picture, files and a payment's RX/TX notes; the empty chat; the pay dialog; the picture viewer;
// the file dialog of a safe and of a dangerous file; the search bar with a match; a failed send;
// sends in each delivery state, the ones still under way and the ones that ended. Light and dark,
// English and Chinese, into <build>/screenshots/chat_<step>_<theme>_<language>.png.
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

    // A client that has caught up, with enough money to pay.
    QtObject {
        id: synced
        property string statusName: "connected"
        property double currentFloor: 1024
        property double floorTime: new Date(2026, 11, 20, 9, 30, 0).getTime()
        property double balance: 12840000000
        property double payableBalance: 12340000000
        property double announcedFloor: 1024
    }

    Component { id: chatPage; ChatScreen {} }

    TestCase {
        id: tc
        name: "ChatTour"
        when: windowShown

        property var talk: null
        property var empty: null
        property var risky: null
        property var chat: null

        function at(h, m, s) { return new Date(2026, 11, 20, h, m, s).getTime() }

        function initTestCase() {
            talk = ChatFixture.addContact("", "Lina Park")
            const a = talk.address
            ChatFixture.addText(a, at(9, 12, 5), 0, "Morning! Did the photos from Saturday come through?")
            ChatFixture.addText(a, at(9, 13, 41), 1, "Not yet — send the one from the harbour first?")
            ChatFixture.addText(a, at(9, 16, 30), 1, "I owe you for the tickets, sending it now.")
            ChatFixture.addNote(a, at(9, 17, 3), 1, "TX-12.00")
            ChatFixture.addNote(a, at(9, 18, 10), 0, "RX-4.00")
            ChatFixture.addAttachment(a, at(9, 19, 2), 0, "harbour.png", "image/png", ChatFixture.picture(800, 500, "#FF8A65"))
            ChatFixture.addAttachment(a, at(9, 20, 44), 0, "Ferry timetable 2027.pdf", "application/pdf", ChatFixture.bytesOf("%PDF".repeat(9000)))
            ChatFixture.addAttachment(a, at(9, 21, 15), 1, "notes.txt", "application/octet-stream", ChatFixture.bytesOf("x".repeat(1536)))
            ChatFixture.addAttachment(a, at(9, 21, 50), 1, "ticket.png", "image/png", ChatFixture.picture(300, 420, "#4DB6AC"))
            ChatFixture.addText(a, at(9, 22, 0), 0, "Thanks! 谢谢！ See you on the 8:40 ferry.\nBring a jacket, it gets windy.")
            empty = ChatFixture.addContact("", "")
            risky = ChatFixture.addContact("", "Unknown sender")
            ChatFixture.addText(risky.address, at(9, 23, 10), 0, "Install this to see the photos")
            ChatFixture.addAttachment(risky.address, at(9, 23, 30), 0, "setup.exe", "application/octet-stream", ChatFixture.bytesOf("MZ"))
        }

        function openChat(contact) {
            chat = Navigation.push(chatPage, { contact: contact })
            tryVerify(() => !Navigation.stack.busy)
            chat.client = synced
            tryVerify(() => !chat.provider.isLoading, 5000)
            return chat
        }
        function bubbleRow(name) {
            for (let row = 0; row < chat.messageCount; ++row) {
                const item = chat.messageList.itemAtIndex(row)
                if (item && item.fileName === name)
                    return row
            }
            return -1
        }
        function tap(name) {
            const row = bubbleRow(name)
            verify(row >= 0, name)
            chat.messageList.positionViewAtIndex(row, ListView.Contain)
            const item = chat.messageList.itemAtIndex(row)
            chat._openAttachment(row, item.fileData, item.fileName, item.mimeType, item.fileLength)
        }

        // A fresh chat for each picture, so nothing the queue does between pictures changes them;
        // its sends wait for `waitingFor` (the queue's reason), the one thing the queue, looking
        // again whenever the connection moves, would say of every waiting send at once.
        function openQueued(tag, waitingFor, items) {
            if (waitingFor > 0)
                ChatFixture.holdQueue(waitingFor)
            const contact = ChatFixture.addContact("", tag)
            ChatFixture.addText(contact.address, at(9, 40, 0), 0, "Send me the plan for tomorrow?")
            items.forEach((item, i) => ChatFixture.addQueued(contact.address, at(9, 41 + i, 0), item[0], item[1], item[2]))
            openChat(contact)
            // Sends held for the connection are shown under the bar that says it is missing.
            if (waitingFor === 2)
                synced.statusName = "disconnected"
            tryCompare(chat, "messageCount", items.length + 1, 5000)
            chat.messageList.positionViewAtEnd()
        }

        readonly property var steps: [
            { name: "chat_conversation", open: () => openChat(talk) },
            { name: "chat_conversation_earlier", open: () => {
                openChat(talk)
                tryCompare(chat, "messageCount", 10)
                chat.messageList.positionViewAtEnd()
            } },
            { name: "chat_conversation_narrow", width: 420, open: () => openChat(talk) },
            { name: "chat_offline", open: () => {
                openChat(talk)
                synced.statusName = "disconnected"
            } },
            { name: "chat_offline_narrow", width: 420, open: () => {
                openChat(talk)
                synced.statusName = "connecting"
            } },
            { name: "chat_empty", open: () => openChat(empty) },
            { name: "chat_pay_dialog", open: () => {
                openChat(talk)
                chat._handlePay()
                tryVerify(() => chat.payDialog.opened)
                chat.payDialog.amountField.text = "2.50"
            } },
            { name: "chat_preview_picture", open: () => {
                openChat(talk)
                chat._handleDroppedUrls([ChatFixture.writeFile("quay at dusk.png", ChatFixture.picture(480, 320, "#26A69A"))])
                tryVerify(() => chat.previewDialog.opened && chat.previewDialog.showsPicture)
            } },
            { name: "chat_preview_file", open: () => {
                openChat(talk)
                chat._handleDroppedUrls([ChatFixture.writeFile("Crossing notes 2027.pdf", "%PDF-1.4 notes", 184320)])
                tryVerify(() => chat.previewDialog.opened)
            } },
            { name: "chat_picture_viewer", open: () => {
                openChat(talk)
                tryVerify(() => bubbleRow("harbour.png") >= 0)
                tap("harbour.png")
                tryVerify(() => chat.viewer.pictureDialog.opened)
            } },
            { name: "chat_file", open: () => {
                openChat(talk)
                tap("Ferry timetable 2027.pdf")
                tryVerify(() => chat.viewer.fileDialog.opened && chat.viewer._bytes !== null, 5000)
            } },
            { name: "chat_dangerous_file", open: () => {
                openChat(risky)
                tap("setup.exe")
                tryVerify(() => chat.viewer.fileDialog.opened && chat.viewer._bytes !== null, 5000)
            } },
            { name: "chat_menu", open: () => {
                openChat(talk)
                const menu = findChild(chat, "chatMenu")
                menu.open()
                tryVerify(() => menu.opened)
            } },
            { name: "chat_delivery_under_way", open: () => openQueued("Mara Quist", 1, [
                [0, 1, "Waiting until the wallet can pay for this one."],
                [1, 0, "Built and in the outbox."],
                [2, 0, "The server took it."]
            ]) },
            { name: "chat_delivery_offline", open: () => openQueued("Mara Quist", 2, [
                [0, 2, "Typed while offline."]
            ]) },
            { name: "chat_delivery_catching_up", open: () => openQueued("Mara Quist", 3, [
                [0, 3, "Typed while the client was behind."]
            ]) },
            { name: "chat_delivery_ended", open: () => openQueued("Mara Quist", 0, [
                [3, 0, "Its transaction is pending."],
                [4, 0, "In a floor now."],
                [5, 8, "Its records were spent by another send."],
                [5, 5, "Never came back."]
            ]) },
            { name: "chat_delivery_answered", open: () => openQueued("Mara Quist", 0, [
                [5, 4, "The server refused it; the ledger may still take it."],
                [5, 7, "The server did not take it as valid."],
                [5, 6, "Could not be built."]
            ]) },
            { name: "chat_search", open: () => {
                openChat(talk)
                chat.searchBar.show()
                chat.searchBar.field.text = "ferry"
                chat.search.find("ferry")
                tryVerify(() => !chat.search.running && chat.search.count === 2 && chat.search.currentRow >= 0, 5000)
            } },
            { name: "chat_send_failed", open: () => {
                openChat(talk)
                chat.inputBar.text = "Are you on the ferry yet?"
                chat._handleSendMessage()
                tryVerify(() => chat.messageBar.visible)
            } }
        ]
        readonly property var themes: [
            { name: "light", mode: ThemeSetting.Light },
            { name: "dark", mode: ThemeSetting.Dark }
        ]
        readonly property var languages: ["en", "zh"]

        function reset(step) {
            if (chat) {
                chat.viewer.pictureDialog.close()
                chat.viewer.fileDialog.close()
                chat.payDialog.close()
                chat.previewDialog.close()
                chat = null
            }
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
            frame.width = step.width || 1280
            synced.statusName = "connected"
            ChatFixture.releaseQueue()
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
            // Every visible control a screen reader meets must have a name, in every step.
            const unnamed = []
            tryVerify(() => AccessibilityAudit.isActive(), 20000, "the screen reader session never came up")
            for (const theme of themes) {
                for (const language of languages) {
                    ThemeSetting.themeMode = theme.mode
                    Language.locale = language
                    for (const step of steps) {
                        reset(step)
                        step.open()
                        tryVerify(() => still(), 5000, step.name + " comes to rest")
                        const path = ChatFixture.screenshotDir + "/" + step.name + "_" + theme.name + "_" + language + ".png"
                        // save() gives no result on this Qt; the file must exist and hold an image.
                        grabImage(frame).save(path)
                        verify(ChatFixture.readFile(path).byteLength > 1000, path)
                        for (const control of AccessibilityAudit.unnamedControls(frame))
                            unnamed.push(step.name + "_" + language + ": " + control)
                        ++count
                    }
                }
            }
            reset({})
            ThemeSetting.themeMode = saved.theme
            Language.locale = saved.locale
            compare(count, steps.length * themes.length * languages.length)
            verify(unnamed.length === 0, unnamed.length + " unnamed controls:\n" + unnamed.join("\n"))
        }
    }
}
