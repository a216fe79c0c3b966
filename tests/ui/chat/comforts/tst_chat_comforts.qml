import QtQuick
import QtQuick.Controls.Material
import QtTest
import Ostrel
import OstrelChatTest

// The chat page's comforts over a real ChatProvider and test database: the unsent text kept,
// the "New messages" line and the button back to the newest message, day headers, a message's
// menu by mouse and keyboard, and links that ask before they open.
Item {
    id: root
    width: 1000
    height: 720

    OstrelApp {}

    Component { id: chatPage; ChatScreen {} }

    TestCase {
        id: tc
        name: "ChatComforts"
        when: windowShown

        property var chat: null

        function open(contact) {
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
            chat = Navigation.push(chatPage, { contact: contact })
            tryVerify(() => !Navigation.stack.busy)
            verify(chat.provider !== null)
            tryVerify(() => !chat.provider.isLoading, 5000)
            chat.input.setConnection(true, 0, 0)
            return chat
        }
        function cleanup() {
            if (chat) {
                chat.messageMenu.close()
                chat.linkDialog.close()
                chat.viewer.pictureDialog.close()
                chat.viewer.fileDialog.close()
                chat.viewer.saveDialog.close()
            }
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
            chat = null
            ChatFixture.clearOpenedFiles()
        }
        function bubbleAt(row) {
            const list = chat.messageList
            list.positionViewAtIndex(row, ListView.Contain)
            return list.itemAtIndex(row)
        }
        function longText(i) {
            return "message " + i + "\nwith a second line\nand a third"
        }
        // The bottom of the newest message is in view.
        function showsNewest() {
            const newest = chat.messageList.itemAtIndex(0)
            if (!newest)
                return false
            const bottom = newest.mapToItem(chat.messageList, 0, newest.height).y
            return bottom <= chat.messageList.height + 0.5 && bottom > 0
        }

        // ------------------------------------------------------------ drafts

        // What was typed is there again when the chat is opened again, as long as it was not
        // sent; sending it clears it for good.
        function test_draftKeptUntilSent() {
            const contact = ChatFixture.addContact("B", "Bee")
            open(contact)
            compare(chat.inputBar.text, "")
            chat.inputBar.field.forceActiveFocus()
            keyClick("h")
            keyClick("i")
            chat.inputBar.field.insert(2, " there,\nsee you")
            compare(chat.input.draft, "hi there,\nsee you")
            // Leaving writes it at once.
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
            compare(ChatFixture.storedDraft(contact.address), "hi there,\nsee you")

            open(contact)
            compare(chat.inputBar.text, "hi there,\nsee you")
            compare(chat.inputBar.field.cursorPosition, chat.inputBar.text.length)
            verify(chat.inputBar.field.activeFocus)
            keyClick(Qt.Key_Return)
            tryCompare(chat, "isSending", false)
            tryCompare(chat.inputBar, "text", "")
            compare(ChatFixture.storedDraft(contact.address), "")
            open(contact)
            compare(chat.inputBar.text, "")
        }

        // ------------------------------------------------------------ the unread line

        // Opened with unread messages, the chat shows the line above the oldest of them at the
        // top of the view; the button to the newest says how many are below.
        function test_unreadDivider() {
            const contact = ChatFixture.addContact("", "Unread")
            const t = Date.now() - 1000000
            for (let i = 0; i < 8; ++i)
                ChatFixture.addText(contact.address, t + i * 1000, i % 2, longText(i))
            ChatFixture.setLastSeen(contact.address, t + 10000)
            const own = [false, true, false, false, true, false, false, false, false, false]
            for (let i = 0; i < own.length; ++i)
                ChatFixture.addText(contact.address, t + 20000 + i * 1000, own[i] ? 1 : 0, longText(100 + i))
            open(contact)
            tryCompare(chat, "messageCount", 18)
            const row = chat.provider.firstUnreadRow
            compare(row, own.length - 1)
            compare(chat.provider.unreadCount, 8)
            const list = chat.messageList
            tryVerify(() => list.itemAtIndex(row) !== null)
            const bubble = list.itemAtIndex(row)
            compare(bubble.text, longText(100))
            const divider = findChild(bubble, "unreadDivider")
            verify(divider.visible)
            compare(findChild(bubble, "unreadDividerText").text, "New messages")
            // At the top of the view.
            tryVerify(() => Math.abs(divider.mapToItem(list, 0, 0).y) < 40, 2000,
                      "divider at " + divider.mapToItem(list, 0, 0).y)
            for (let r = 0; r < chat.messageCount; ++r) {
                const other = list.itemAtIndex(r)
                if (other && r !== row)
                    verify(!findChild(other, "unreadDivider").visible, "row " + r)
            }
            verify(chat.jumpButton.visible)
            compare(chat.jumpButton.count, row + 1)
        }

        // ------------------------------------------------------------ day headers

        function test_dayHeaders() {
            const contact = ChatFixture.addContact("", "Days")
            const midnight = new Date()
            midnight.setHours(0, 0, 0, 0)
            const today = midnight.getTime()
            const day = 24 * 3600 * 1000
            const stamps = [today - 3 * day + 3600000, today - day + 60000, today - 60000, today + 1000, today + 2000]
            for (let i = 0; i < stamps.length; ++i)
                ChatFixture.addText(contact.address, stamps[i], i % 2, "on day " + i)
            open(contact)
            tryCompare(chat, "messageCount", 5)
            const expected = ["", "Today", "", "Yesterday", bubbleAt(4).dayLabel]
            verify(expected[4].length > 0 && expected[4] !== "Yesterday" && expected[4] !== "Today")
            for (let row = 0; row < 5; ++row) {
                const bubble = bubbleAt(row)
                const header = findChild(bubble, "dayHeader")
                compare(header.visible, expected[row] !== "", "row " + row)
                if (expected[row] !== "")
                    compare(header.text, expected[row])
                // The time in the bubble stays as it was.
                compare(findChild(bubble, "bubbleTime").text, Qt.formatDateTime(new Date(stamps[4 - row]), "MM-dd HH:mm:ss"))
            }
            // The header stands above its message.
            const bubble = bubbleAt(1)
            verify(findChild(bubble, "dayHeader").mapToItem(chat, 0, 0).y < findChild(bubble, "bubbleShape").mapToItem(chat, 0, 0).y)
            Language.locale = "zh"
            tryCompare(findChild(bubbleAt(1), "dayHeader"), "text", "今天")
            compare(findChild(bubbleAt(3), "dayHeader").text, "昨天")
            Language.locale = "en"
            tryCompare(findChild(bubbleAt(1), "dayHeader"), "text", "Today")
        }

        // ------------------------------------------------------------ the message menu

        // A right click on a text opens its menu; Copy text puts the whole text on the clipboard.
        function test_menuByRightClick() {
            const contact = ChatFixture.addContact("", "Menu")
            ChatFixture.addText(contact.address, Date.now() - 5000, 0, "copy me, all of me")
            open(contact)
            tryCompare(chat, "messageCount", 1)
            ChatFixture.setClipboardText("before")
            const shape = findChild(bubbleAt(0), "bubbleShape")
            mouseClick(shape, 8, 8, Qt.RightButton)
            const menu = chat.messageMenu
            tryVerify(() => menu.opened)
            compare(menu.count, 1)
            const copy = menu.itemAt(0)
            compare(copy.objectName, "copyItem")
            compare(copy.text, "Copy text")
            mouseClick(copy)
            tryVerify(() => !menu.visible)
            compare(ChatFixture.clipboardText(), "copy me, all of me")
        }

        // The menu key and Shift+F10 open the focused message's menu; Enter takes its entry.
        function test_menuFromKeyboard_data() {
            return [
                { tag: "menu key", key: Qt.Key_Menu, modifiers: Qt.NoModifier },
                { tag: "Shift+F10", key: Qt.Key_F10, modifiers: Qt.ShiftModifier }
            ]
        }
        function test_menuFromKeyboard(data) {
            const contact = ChatFixture.addContact("", "Keys")
            ChatFixture.addText(contact.address, Date.now() - 5000, 0, "the older one")
            ChatFixture.addText(contact.address, Date.now() - 4000, 1, "the newer one")
            open(contact)
            tryCompare(chat, "messageCount", 2)
            ChatFixture.setClipboardText("before")
            const list = chat.messageList
            // Tab from the send button walks the title bar's buttons, then reaches the messages;
            // Up walks to the older one.
            findChild(chat.inputBar, "sendButton").forceActiveFocus()
            for (let presses = 0; presses < 6 && !list.activeFocus; ++presses)
                keyClick(Qt.Key_Tab)
            verify(list.activeFocus)
            compare(list.currentIndex, 0)
            keyClick(Qt.Key_Up)
            compare(list.currentIndex, 1)
            verify(list.itemAtIndex(1).activeFocus)
            keyClick(data.key, data.modifiers)
            const menu = chat.messageMenu
            tryVerify(() => menu.opened)
            compare(menu.currentIndex, 0)
            keyClick(Qt.Key_Return)
            tryVerify(() => !menu.visible)
            compare(ChatFixture.clipboardText(), "the older one")
            // The focus is back on the message.
            tryVerify(() => list.itemAtIndex(1).activeFocus)
        }

        // Files: Save as… always, Open only for a picture that cannot run; both take the viewer's
        // own ways (its save dialog, its picture dialog).
        function test_menuForFiles_data() {
            return [
                { tag: "picture", name: "view.png", mime: "image/png", entries: ["saveItem", "openItem"] },
                { tag: "program named as a picture", name: "view.png.exe", mime: "image/png", entries: ["saveItem"] },
                { tag: "document", name: "plan.pdf", mime: "application/pdf", entries: ["saveItem"] }
            ]
        }
        function test_menuForFiles(data) {
            const contact = ChatFixture.addContact("", "Files")
            const bytes = data.mime === "image/png" ? ChatFixture.picture(64, 48, "#FF8A65") : ChatFixture.bytesOf("%PDF-1.4")
            ChatFixture.addAttachment(contact.address, Date.now() - 5000, 0, data.name, data.mime, bytes)
            open(contact)
            tryCompare(chat, "messageCount", 1)
            const menu = chat.messageMenu
            mouseClick(findChild(bubbleAt(0), "bubbleShape"), 10, 10, Qt.RightButton)
            tryVerify(() => menu.opened)
            const names = []
            for (let i = 0; i < menu.count; ++i)
                names.push(menu.itemAt(i).objectName)
            compare(names, data.entries)
            // The viewer's picture dialog, for a picture.
            if (data.entries.indexOf("openItem") >= 0) {
                mouseClick(menu.itemAt(1))
                tryVerify(() => chat.viewer.pictureDialog.opened)
                chat.viewer.pictureDialog.close()
                tryVerify(() => !chat.viewer.pictureDialog.visible)
                mouseClick(findChild(bubbleAt(0), "bubbleShape"), 10, 10, Qt.RightButton)
                tryVerify(() => menu.opened)
            }
            // The viewer's save dialog, named after the file, once the file is decrypted.
            mouseClick(menu.itemAt(0))
            tryVerify(() => chat.viewer.saveDialog.visible, 5000)
            verify(chat.viewer.saveDialog.selectedFile.toString().endsWith("/" + AttachmentFiles.plainFileName(data.name)))
            const target = ChatFixture.writeFile("saved-" + data.tag.replace(/ /g, "-"), "")
            // Writing where the dialog points is the file dialogs' own test; here the bytes it gets.
            chat.viewer.saveDialog.close()
            chat.viewer._saveTo(target)
            tryVerify(() => ChatFixture.readFile(target.toString().replace("file://", "")).length === bytes.length)
            compare(ChatFixture.openedFiles.length, 0)
        }

        // Selecting part of a text and Ctrl+C copies that part, in a plain text and in one with a link.
        function test_selectionCopies_data() {
            return [
                { tag: "plain", text: "first part, second part" },
                { tag: "with a link", text: "first part https://example.com/x second part" }
            ]
        }
        function test_selectionCopies(data) {
            const contact = ChatFixture.addContact("", "Select")
            ChatFixture.addText(contact.address, Date.now() - 5000, 0, data.text)
            open(contact)
            tryCompare(chat, "messageCount", 1)
            ChatFixture.setClipboardText("before")
            const body = findChild(bubbleAt(0), "bubbleText")
            const end = body.positionToRectangle(10)
            mouseDrag(body, 1, end.y + end.height / 2, end.x - 1, 0)
            compare(body.selectedText, "first part")
            keyClick(Qt.Key_C, Qt.ControlModifier)
            compare(ChatFixture.clipboardText(), "first part")
        }

        // ------------------------------------------------------------ links

        // A link is shown as one and asks before it opens, with the address it really opens;
        // Cancel opens nothing. Everything else of the text stays text.
        function test_linkDialog_data() {
            return [
                { tag: "plain", text: "the plan: https://example.com/plan?id=7. see you",
                  link: "https://example.com/plan?id=7", opens: "https://example.com/plan?id=7", host: "example.com" },
                { tag: "Cyrillic letter", text: "login at https://\u0430pple.com/id now",
                  link: "https://\u0430pple.com/id", opens: "https://xn--pple-43d.com/id", host: "xn--pple-43d.com" },
                { tag: "name before the host", text: "<b>bank</b> https://bank.example@evil.example/login!",
                  link: "https://bank.example@evil.example/login", opens: "https://bank.example@evil.example/login", host: "evil.example" },
                { tag: "hidden space", text: "https://exa\u200Bmple.com",
                  link: "https://exa", opens: "https://exa", host: "exa" }
            ]
        }
        function test_linkDialog(data) {
            const contact = ChatFixture.addContact("", "Links")
            ChatFixture.addText(contact.address, Date.now() - 5000, 0, data.text)
            open(contact)
            tryCompare(chat, "messageCount", 1)
            const bubble = bubbleAt(0)
            const body = findChild(bubble, "bubbleText")
            compare(body.textFormat, TextEdit.RichText)
            // The text shows as it was written, markup included.
            compare(body.getText(0, body.length), data.text)
            const start = data.text.indexOf(data.link)
            const place = body.positionToRectangle(start + 9)
            mouseClick(body, place.x + 1, place.y + place.height / 2)
            const dialog = chat.linkDialog
            tryVerify(() => dialog.opened)
            compare(findChild(dialog.contentItem, "linkAddress").text, data.opens)
            compare(findChild(dialog.contentItem, "linkHost").text, data.host)
            compare(findChild(dialog.contentItem, "dialogTitle").text, "Open this link?")
            mouseClick(findChild(dialog.contentItem, "cancelButton"))
            tryVerify(() => !dialog.visible)
            // A pause, not a wait: a cancelled link must not open meanwhile.
            wait(100)
            compare(ChatFixture.openedLinks.length, 0)
            // Escape cancels too.
            mouseClick(body, place.x + 1, place.y + place.height / 2)
            tryVerify(() => dialog.opened)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !dialog.visible)
            compare(ChatFixture.openedLinks.length, 0)
            verify(chat.StackView.status === StackView.Active, "Escape closed the dialog, not the chat")

            // From the keyboard: Enter on the focused message asks for its link; Enter opens it.
            // (Reaching a message by Tab and arrows is the menu's keyboard test.)
            chat.messageList.forceActiveFocus()
            chat.messageList.itemAtIndex(0).forceActiveFocus()
            verify(chat.messageList.itemAtIndex(0).activeFocus)
            keyClick(Qt.Key_Return)
            tryVerify(() => dialog.opened)
            compare(findChild(dialog.contentItem, "linkAddress").text, data.opens)
            keyClick(Qt.Key_Return)
            tryVerify(() => !dialog.visible)
            tryCompare(ChatFixture, "openedLinks", [data.opens])
        }

        // On a machine with no web browser, Open says that nothing could open the link.
        function test_linkWithoutABrowser() {
            const contact = ChatFixture.addContact("", "No browser")
            ChatFixture.addText(contact.address, Date.now() - 5000, 0, "see https://example.org/a")
            open(contact)
            tryCompare(chat, "messageCount", 1)
            const body = findChild(bubbleAt(0), "bubbleText")
            const place = body.positionToRectangle("see https://example.org/a".indexOf("https") + 9)
            ChatFixture.withoutWebBrowser()
            mouseClick(body, place.x + 1, place.y + place.height / 2)
            const dialog = chat.linkDialog
            tryVerify(() => dialog.opened)
            mouseClick(findChild(dialog.contentItem, "confirmButton"))
            tryVerify(() => !dialog.visible)
            ChatFixture.withWebBrowser()
            tryCompare(findChild(chat.messageBar, "chatMessageText"), "text", "No web browser could open the link")
            verify(chat.messageBar.visible)
            compare(ChatFixture.openedLinks.length, 0)
        }

        // Nothing but http and https is made clickable.
        function test_otherSchemesStayText() {
            const contact = ChatFixture.addContact("", "Schemes")
            const text = "javascript:alert(1) file:///etc/passwd ftp://example.com <a href=\"x\">x</a>"
            ChatFixture.addText(contact.address, Date.now() - 5000, 0, text)
            open(contact)
            tryCompare(chat, "messageCount", 1)
            const body = findChild(bubbleAt(0), "bubbleText")
            compare(body.textFormat, TextEdit.PlainText)
            compare(body.text, text)
            for (let i = 0; i < text.length; i += 6) {
                const place = body.positionToRectangle(i)
                mouseClick(body, place.x + 1, place.y + place.height / 2)
            }
            // A pause, not a wait: no click on plain text may open a link.
            wait(100)
            verify(!chat.linkDialog.visible)
            compare(ChatFixture.openedLinks.length, 0)
        }

        // ------------------------------------------------------------ back to the newest

        // The part of `item` the list shows, in the page's coordinates (empty when none).
        function shownRect(item) {
            const list = chat.messageList
            const a = item.mapToItem(chat, 0, 0)
            const l = list.mapToItem(chat, 0, 0)
            const top = Math.max(a.y, l.y), bottom = Math.min(a.y + item.height, l.y + list.height)
            return Qt.rect(a.x, top, item.width, Math.max(0, bottom - top))
        }
        function intersects(a, b) {
            return a.width > 0 && a.height > 0 && a.x < b.x + b.width && b.x < a.x + a.width
                && a.y < b.y + b.height && b.y < a.y + a.height
        }

        // While the button back to the newest shows, the list ends above it and its count, so no
        // message lies under them; the messages stay where the user scrolled them. Back at the
        // newest the list reaches down again.
        function test_jumpButtonLeavesMessagesFree_data() {
            return [
                { tag: "just short of the newest", up: 30 },
                { tag: "half a screen up, with a count", up: 250, arrive: 2 },
                { tag: "wheeled up", wheel: true },
                { tag: "at the oldest", oldest: true }
            ]
        }
        function test_jumpButtonLeavesMessagesFree(data) {
            const contact = ChatFixture.addContact("", "Room " + data.tag)
            const t = Date.now() - 1000000
            // Own messages: on the right, where the button is.
            for (let i = 0; i < 30; ++i)
                ChatFixture.addText(contact.address, t + i * 1000, 1, longText(i))
            open(contact)
            tryCompare(chat, "messageCount", 30)
            const list = chat.messageList
            const keeper = chat.scrollKeeper
            const button = chat.jumpButton
            tryVerify(() => list.contentHeight > list.height * 2)
            tryVerify(() => showsNewest())
            const fullHeight = list.height
            compare(keeper.room, 0)
            // What the user reads at the top of the view.
            const reference = list.itemAtIndex(list.indexAt(list.width / 2, list.contentY + 20))
            const referenceY = reference.mapToItem(chat, 0, 0).y
            if (data.wheel) {
                mouseWheel(list, list.width / 2, list.height / 2, 0, 120)
            } else if (data.oldest) {
                list.positionViewAtEnd()
            } else {
                list.contentY -= data.up
                // Opened at rest, the room leaves the messages where they were.
                tryVerify(() => keeper.room > 0)
                fuzzyCompare(reference.mapToItem(chat, 0, 0).y, referenceY + data.up, 1)
            }
            tryVerify(() => button.visible && !list.moving && keeper.room > 0, 5000)
            if (data.arrive) {
                for (let i = 0; i < data.arrive; ++i)
                    ChatFixture.addText(contact.address, Date.now() + i, 1, "arrived " + i)
                ChatFixture.announceData()
                tryCompare(button, "count", data.arrive, 5000)
            }
            const count = findChild(button, "jumpCount")
            const buttonRect = button.mapToItem(chat, 0, 0, button.width, button.height)
            const countRect = count.mapToItem(chat, 0, 0, count.width, count.height)
            let shown = 0
            for (let row = 0; row < list.count; ++row) {
                const item = list.itemAtIndex(row)
                if (!item)
                    continue
                const shape = shownRect(findChild(item, "bubbleShape"))
                if (shape.height <= 0)
                    continue
                ++shown
                verify(!intersects(shape, buttonRect), "row " + row + " at " + shape + " under the button at " + buttonRect)
                if (count.visible)
                    verify(!intersects(shape, countRect), "row " + row + " at " + shape + " under the count at " + countRect)
            }
            verify(shown > 1)
            verify(list.height < fullHeight)

            mouseClick(button)
            tryVerify(() => !button.visible && keeper.room === 0, 5000)
            compare(list.height, fullHeight)
            tryVerify(() => showsNewest(), 2000)
        }


        function test_jumpToNewest_data() {
            return [
                { tag: "button", how: "click" },
                { tag: "button from the keyboard", how: "enter" },
                { tag: "Ctrl+End", how: "shortcut" }
            ]
        }
        function test_jumpToNewest(data) {
            const contact = ChatFixture.addContact("", "Long")
            const t = Date.now() - 1000000
            for (let i = 0; i < 30; ++i)
                ChatFixture.addText(contact.address, t + i * 1000, i % 2, longText(i))
            open(contact)
            tryCompare(chat, "messageCount", 30)
            const list = chat.messageList
            tryVerify(() => list.contentHeight > list.height * 2)
            tryVerify(() => showsNewest())
            const button = chat.jumpButton
            verify(!button.visible)
            // Scrolled up, the button comes; what arrives meanwhile is counted on it.
            list.contentY -= list.height * 1.5
            tryVerify(() => button.visible)
            verify(!findChild(button, "jumpCount").visible)
            ChatFixture.addText(contact.address, Date.now(), 0, "while you were up there")
            ChatFixture.addText(contact.address, Date.now() + 1, 0, "and another")
            ChatFixture.announceData()
            tryCompare(chat, "messageCount", 32, 5000)
            tryCompare(button, "count", 2)
            verify(findChild(button, "jumpCount").visible)
            verify(!showsNewest())
            if (data.how === "click") {
                mouseClick(button)
            } else if (data.how === "enter") {
                button.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Return)
            } else {
                // In the field Ctrl+End is the field's own (to the end of the text).
                findChild(chat, "backButton").forceActiveFocus()
                keyClick(Qt.Key_End, Qt.ControlModifier)
            }
            tryVerify(() => !button.visible)
            tryVerify(() => showsNewest(), 2000)
            compare(button.count, 0)
            compare(list.itemAtIndex(0).text, "and another")
            // The focus does not stay on a button that is gone.
            if (data.how === "enter")
                verify(chat.inputBar.field.activeFocus)
            // From the messages, End goes there too.
            list.contentY -= list.height * 1.5
            tryVerify(() => button.visible)
            list.forceActiveFocus()
            keyClick(Qt.Key_End)
            tryVerify(() => !button.visible)
            tryVerify(() => showsNewest(), 2000)
        }
    }
}
