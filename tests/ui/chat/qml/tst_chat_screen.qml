import QtQuick
import QtQuick.Controls.Material
import QtTest
import Ostrel
import OstrelChatTest

// The chat page over a real ChatProvider, message service and test database holding the fixture
// account with money: sending, paying, titles, attachments in and out, paging, bad input.
Item {
    id: root
    width: 1000
    height: 720

    OstrelApp {}

    // Stands in for the sync client where a test needs a given payable balance.
    QtObject {
        id: richClient
        property double payableBalance: 5000000000
    }
    // Stands in for the sync client where a test needs a given connection state.
    QtObject {
        id: linkClient
        property string statusName: "connected"
        property double payableBalance: 0
    }

    Component { id: chatPage; ChatScreen {} }

    TestCase {
        id: tc
        name: "ChatScreen"
        when: windowShown

        property var chat: null
        // Queue items a test put in by hand; taken out again after it.
        property var queued: []
        function addQueued(address, state, reason, text) {
            const id = ChatFixture.addQueued(address, Date.now(), state, reason, text)
            queued.push(id)
            return id
        }

        function open(contact) {
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
            chat = Navigation.push(chatPage, { contact: contact })
            tryVerify(() => !Navigation.stack.busy)
            verify(chat.provider !== null)
            tryVerify(() => !chat.provider.isLoading, 5000)
            // The fixture's engine counts as connected and level (its send queue does too).
            ChatFixture.holdConnection(chat.input)
            chat.input.setConnection(true, 0, 0)
            return chat
        }
        function cleanup() {
            if (chat && chat.viewer) {
                chat.viewer.pictureDialog.close()
                chat.viewer.fileDialog.close()
                chat.payDialog.close()
                chat.previewDialog.close()
            }
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
            chat = null
            ChatFixture.clearOpenedFiles()
            for (const id of queued)
                ChatFixture.removeQueued(id)
            queued = []
            ChatFixture.releaseQueue()
        }
        function bubbleAt(row) {
            const list = chat.messageList
            list.positionViewAtIndex(row, ListView.Contain)
            return list.itemAtIndex(row)
        }
        // Until the page is done with what was just done to it: what it put off to the next turn
        // of the event loop (Qt.callLater), the list laid out with it, and its own scrolling.
        function settle() {
            for (let turn = 0; turn < 2; ++turn) {
                let done = false
                Qt.callLater(() => { done = true })
                tryVerify(() => done, 5000)
                chat.messageList.forceLayout()
            }
            tryVerify(() => !chat.messageList.moving && !chat.scrollKeeper.settling, 5000, "the list comes to rest")
        }
        // Until a frame with what was just typed is drawn: the input bar has taken its height.
        function typed() {
            verify(waitForRendering(chat, 5000), "no frame drawn")
            settle()
        }
        // The focus is on the page (not on a dialog that closed).
        function focusOnPage() {
            for (let item = chat.Window.activeFocusItem; item !== null; item = item.parent) {
                if (item === chat)
                    return true
            }
            return false
        }
        function typeAndSend(text) {
            chat.inputBar.text = text
            mouseClick(findChild(chat.inputBar, "sendButton"))
        }

        function test_emptyChat() {
            open(ChatFixture.addContact("", ""))
            compare(chat.messageCount, 0)
            verify(findChild(chat, "emptyState").visible)
            verify(!chat.messageList.visible)
        }

        // A field of white space sends nothing and shows nothing.
        function test_blankTextSendsNothing() {
            open(ChatFixture.addContact("B", "Bee"))
            const before = ChatFixture.outboxCount()
            typeAndSend("   \n\t ")
            // A pause, not a wait: nothing may be sent meanwhile.
            wait(50)
            compare(ChatFixture.outboxCount(), before)
            verify(!chat.messageBar.visible)
            verify(!chat.isSending)
        }

        // The second press of a double click finds the send running and does nothing.
        function test_doublePressSendsOnce() {
            open(ChatFixture.addContact("B", "Bee"))
            const before = ChatFixture.outboxCount()
            chat.inputBar.text = "hello twice"
            const send = findChild(chat.inputBar, "sendButton")
            mouseClick(send)
            mouseClick(send)
            tryCompare(chat, "isSending", false)
            tryVerify(() => ChatFixture.outboxCount() >= before + 1, 5000)
            // A pause, not a wait: a second send would land meanwhile.
            wait(50)
            compare(ChatFixture.outboxCount(), before + 1)
            compare(chat.inputBar.text, "")
            verify(!chat.messageBar.visible)
        }

        // A failed send shows the message service's text in the red bar and keeps the field.
        function test_sendFailureKeepsText() {
            open(ChatFixture.addContact("", "no key yet"))
            const before = ChatFixture.outboxCount()
            typeAndSend("are you there?")
            tryVerify(() => chat.messageBar.visible)
            compare(chat.messageBar.text, "Waiting for contact public key")
            compare(chat.messageBar.color, AppTheme.errorBar)
            compare(chat.inputBar.text, "are you there?")
            compare(ChatFixture.outboxCount(), before)
        }

        // Enter sends; Shift+Enter starts a new line.
        function test_enterSendsShiftEnterBreaksLine() {
            open(ChatFixture.addContact("B", "Bee"))
            const before = ChatFixture.outboxCount()
            const field = chat.inputBar.field
            field.forceActiveFocus()
            keyClick("a")
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            keyClick("b")
            compare(field.text, "a\nb")
            compare(ChatFixture.outboxCount(), before)
            keyClick(Qt.Key_Return)
            tryCompare(chat, "isSending", false)
            tryCompare(field, "text", "")
            compare(ChatFixture.outboxCount(), before + 1)
        }

        function test_payButton_data() {
            return [
                { tag: "one unit short of $5", balance: 4999999999, shown: false },
                { tag: "exactly $5", balance: 5000000000, shown: true },
                { tag: "more", balance: 9000000000, shown: true }
            ]
        }
        function test_payButton(data) {
            open(ChatFixture.addContact("B", "Bee"))
            richClient.payableBalance = data.balance
            chat.client = richClient
            compare(findChild(chat, "payButton").visible, data.shown)
        }

        // Paying through the dialog queues the payment; cancelling queues nothing.
        function test_payThroughDialog() {
            open(ChatFixture.addContact("B", "Bee"))
            richClient.payableBalance = 50000000000
            chat.client = richClient
            // Offline the pay button is off and says why; connected and level it pays.
            chat.input.setConnection(false, 10, 10)
            verify(!findChild(chat, "payButton").enabled)
            compare(findChild(chat, "payButton").label, "Paying needs the connection")
            chat.input.setConnection(true, 5, 10)
            verify(!findChild(chat, "payButton").enabled)
            chat.input.setConnection(true, 10, 10)
            verify(findChild(chat, "payButton").enabled)
            const before = ChatFixture.outboxCount()
            mouseClick(findChild(chat, "payButton"))
            tryVerify(() => chat.payDialog.opened)
            verify(chat.payDialog.titleText.indexOf("Bee") >= 0)
            chat.payDialog.close()
            tryVerify(() => !chat.payDialog.visible)
            compare(ChatFixture.outboxCount(), before)

            mouseClick(findChild(chat, "payButton"))
            tryVerify(() => chat.payDialog.opened)
            chat.payDialog.amountField.text = "1.5"
            chat.payDialog.countField.text = "3"
            chat.payDialog.confirmRequested()
            tryVerify(() => !chat.payDialog.visible)
            // The payment is made on the sync engine's thread and reported back (slowly on a
            // loaded machine).
            tryVerify(() => ChatFixture.outboxCount() === before + 1, 20000)
        }

        // While the client is not connected a thin bar over the top of the conversation says so.
        // It never moves the messages: the newest stays where it was as the bar comes and goes,
        // and the oldest can still be scrolled out from under it.
        function test_offlineBar() {
            const contact = ChatFixture.addContact("", "Offline")
            const t = Date.now() - 100000
            for (let i = 0; i < 20; ++i)
                ChatFixture.addText(contact.address, t + i * 1000, i % 2, "message " + i + "\nsecond line")
            open(contact)
            tryVerify(() => chat.messageCount === 20)
            const bar = findChild(chat, "offlineBar")
            verify(bar !== null)
            // Nothing listens where the real client connects in this process.
            verify(SyncStatus.statusName !== "connected")
            verify(bar.visible)
            verify(bar.height > 0 && bar.height <= 32)
            compare(findChild(bar, "offlineText").text, Language.tr("offline_bar"))
            // Between the title and the conversation, under neither.
            compare(bar.mapToItem(chat, 0, 0).y, chat.messageList.mapToItem(chat, 0, 0).y)

            chat.messageList.positionViewAtBeginning()
            settle()
            const newestY = () => bubbleAt(0).mapToItem(chat, 0, 0).y
            const offlineY = newestY()
            linkClient.statusName = "connected"
            chat.client = linkClient
            tryVerify(() => !bar.visible)
            compare(newestY(), offlineY)
            linkClient.statusName = "connecting"
            tryVerify(() => bar.visible)
            compare(newestY(), offlineY)
            linkClient.statusName = "disconnected"
            verify(bar.visible)

            // Scrolled up as far as the wheel goes.
            const list = chat.messageList
            for (let i = 0; i < 40 && !list.atYBeginning; ++i)
                mouseWheel(list, list.width / 2, list.height / 2, 0, 240)
            tryVerify(() => list.atYBeginning && !list.moving)
            const oldest = list.itemAtIndex(19)
            verify(oldest !== null)
            const barBottom = bar.mapToItem(chat, 0, bar.height).y
            verify(oldest.mapToItem(chat, 0, 0).y >= barBottom,
                   "the oldest message starts at " + oldest.mapToItem(chat, 0, 0).y + ", under the bar ending at " + barBottom)
        }

        function test_title_data() {
            return [
                { tag: "remark", remark: "Alice", expected: "Alice" },
                { tag: "empty remark", remark: "", expected: "" }
            ]
        }
        function test_title(data) {
            const contact = ChatFixture.addContact("", data.remark)
            open(contact)
            const expected = data.expected.length > 0 ? data.expected : contact.addressText.substring(2, 6)
            compare(expected.length > 0, true)
            compare(findChild(chat, "chatTitle").text, expected)
            compare(findChild(chat, "chatAddress").text, contact.addressText)
            compare(chat.helper.avatarIndex, contact.avatarIndex)
        }

        // The media type goes into the queued attachment's description.
        function test_mediaTypeOfSentFile_data() {
            return [
                { tag: "PDF in capitals", name: "REPORT.PDF", type: "application/pdf" },
                { tag: ".jpeg", name: "holiday.jpeg", type: "image/jpeg" },
                { tag: "no dot", name: "README", type: "application/octet-stream" }
            ]
        }
        function test_mediaTypeOfSentFile(data) {
            open(ChatFixture.addContact("B", "Bee"))
            const before = ChatFixture.outboxCount()
            const url = ChatFixture.writeFile(data.name, ChatFixture.bytesOf("content of " + data.name))
            verify(chat._sendFileUrl(url))
            verify(chat.busy)
            verify(!findChild(chat.inputBar, "attachButton").enabled)
            verify(!findChild(chat.inputBar, "sendButton").enabled)
            tryCompare(chat, "busy", false, 10000)
            // Stored at once, built once the file is encrypted on the pool.
            tryVerify(() => ChatFixture.outboxCount() === before + 1, 10000, "the file is built")
            const meta = ChatFixture.lastQueuedMetadata()
            verify(meta.indexOf("name=" + data.name + "\n") === 0, meta)
            verify(meta.indexOf("\ntype=" + data.type + "\n") > 0, meta)
            verify(!chat.messageBar.visible)
        }

        // The preview's button or key, as the user answers it.
        function answerPreview(answer) {
            const dialog = chat.previewDialog
            if (answer.key !== undefined)
                keyClick(answer.key)
            else
                mouseClick(findChild(dialog.contentItem, answer.button))
            tryVerify(() => !dialog.visible)
        }
        readonly property var previewAnswers: [
            { tag: "Enter sends", key: Qt.Key_Return, sends: true },
            { tag: "Send button", button: "confirmButton", sends: true },
            { tag: "Escape cancels", key: Qt.Key_Escape, sends: false },
            { tag: "Cancel button", button: "cancelButton", sends: false }
        ]

        // A dropped file is previewed (the picture at no more than its own size, name, type, size
        // and cost) and sent once only when the user says Send; a dropped web address is ignored.
        function test_dropFile_data() { return previewAnswers }
        function test_dropFile(answer) {
            open(ChatFixture.addContact("B", "Bee"))
            const before = ChatFixture.outboxCount()
            const dialog = chat.previewDialog
            verify(!chat._handleDroppedUrls(["https://example.invalid/x.png"]))
            verify(!dialog.opened)
            verify(chat._handleDroppedUrls(["https://example.invalid/y", ChatFixture.writeFile("dropped.png", ChatFixture.picture(40, 30, "#2196F3"))]))
            tryVerify(() => dialog.opened && dialog.showsPicture)
            verify(!chat.busy)
            const picture = findChild(dialog.contentItem, "previewPicture")
            verify(picture.width > 0 && picture.width <= 40 && picture.height <= 30, picture.width + "x" + picture.height)
            compare(findChild(dialog.contentItem, "previewName").text, "dropped.png")
            verify(findChild(dialog.contentItem, "previewDetails").text.indexOf("image/png") === 0)
            compare(findChild(dialog.contentItem, "previewCost").text, Language.strings.attachment_preview_cost.arg("$0.20"))
            answerPreview(answer)
            if (!answer.sends) {
                // Nothing was started: a send would be busy at once.
                verify(!chat.busy)
                compare(ChatFixture.outboxCount(), before)
                return
            }
            tryCompare(chat, "busy", false, 10000)
            // Stored at once, built once the file is encrypted on the pool.
            tryVerify(() => ChatFixture.outboxCount() === before + 1, 10000, "the file is built")
            verify(ChatFixture.lastQueuedMetadata().indexOf("name=dropped.png\ntype=image/png\n") === 0)
            compare(ChatFixture.outboxCount(), before + 1)
        }

        // The preview tells what the send will take: less in the chat with oneself, where only
        // the server's part is paid.
        function test_previewCost_data() {
            return [{ tag: "contact", which: "B", cost: "$0.20" }, { tag: "oneself", which: "A", cost: "$0.10" }]
        }
        function test_previewCost(data) {
            open(ChatFixture.addContact(data.which, "cost"))
            verify(chat._handleDroppedUrls([ChatFixture.writeFile("cost.txt", "a few words")]))
            tryVerify(() => chat.previewDialog.opened)
            compare(findChild(chat.previewDialog.contentItem, "previewCost").text,
                    Language.strings.attachment_preview_cost.arg(data.cost))
        }

        // A file that is no picture shows its name, type and size; one over the limit says so in
        // the preview and Send sends nothing.
        function test_previewOfFiles() {
            open(ChatFixture.addContact("B", "Bee"))
            const before = ChatFixture.outboxCount()
            const dialog = chat.previewDialog
            verify(chat._handleDroppedUrls([ChatFixture.writeFile("notes.pdf", "", 1536)]))
            tryVerify(() => dialog.opened)
            verify(!dialog.showsPicture)
            compare(findChild(dialog.contentItem, "previewName").text, "notes.pdf")
            compare(findChild(dialog.contentItem, "previewDetails").text, "application/pdf  ·  1.5 KB")
            compare(findChild(dialog.contentItem, "errorLine").visible, false)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !dialog.visible)
            verify(chat._handleDroppedUrls([ChatFixture.writeFile("huge.bin", "", 25165825)]))
            tryVerify(() => dialog.opened)
            verify(findChild(dialog.contentItem, "errorLine").visible)
            compare(dialog.errorText, Language.strings.attachment_too_big)
            mouseClick(findChild(dialog.contentItem, "confirmButton"))
            verify(dialog.opened)
            verify(!chat.busy)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !dialog.visible)
            compare(ChatFixture.outboxCount(), before)
        }

        // Tab walks attach, field, send without typing a tab into the message.
        function test_tabOrder() {
            open(ChatFixture.addContact("B", "Bee"))
            const field = chat.inputBar.field
            field.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(findChild(chat.inputBar, "sendButton").activeFocus)
            compare(field.text, "")
            field.forceActiveFocus()
            keyClick(Qt.Key_Backtab)
            verify(findChild(chat.inputBar, "attachButton").activeFocus)
        }

        // A file over the limit is refused before it is read; a missing one says it cannot be read.
        function test_badFiles() {
            open(ChatFixture.addContact("B", "Bee"))
            const before = ChatFixture.outboxCount()
            verify(!chat._sendFileUrl(ChatFixture.writeFile("huge.bin", "", 25165825)))
            verify(chat.messageBar.visible)
            verify(chat.messageBar.text.indexOf(Language.strings.attachment_too_big) === 0, chat.messageBar.text)
            verify(!chat._sendFileUrl(Qt.resolvedUrl("file:///nonexistent/gone.txt")))
            verify(chat.messageBar.text.indexOf(Language.strings.attachment_unreadable) === 0, chat.messageBar.text)
            // A pause, not a wait: nothing may be sent meanwhile.
            wait(50)
            compare(ChatFixture.outboxCount(), before)
            verify(!chat.busy)
        }

        // Pasting a picture previews it, then attaches it as a PNG; pasting text pastes text.
        function test_pastePicture() {
            open(ChatFixture.addContact("B", "Bee"))
            const before = ChatFixture.outboxCount()
            const field = chat.inputBar.field
            field.forceActiveFocus()
            ChatFixture.setClipboardText("just words")
            keySequence(StandardKey.Paste)
            compare(field.text, "just words")
            compare(ChatFixture.outboxCount(), before)
            ChatFixture.setClipboardPicture(64, 48)
            keySequence(StandardKey.Paste)
            const dialog = chat.previewDialog
            tryVerify(() => dialog.opened && dialog.showsPicture)
            const pasted = findChild(dialog.contentItem, "previewPastedPicture")
            compare(pasted.sourceWidth, 64)
            verify(pasted.width > 0 && pasted.width <= 64 && pasted.height <= 48, pasted.width + "x" + pasted.height)
            verify(/^pasted-\d{8}-\d{6}\.png$/.test(findChild(dialog.contentItem, "previewName").text))
            // Cancelled: nothing is sent and the field is as it was.
            keyClick(Qt.Key_Escape)
            tryVerify(() => !dialog.visible)
            verify(!chat.busy)
            compare(ChatFixture.outboxCount(), before)
            field.forceActiveFocus()
            keySequence(StandardKey.Paste)
            tryVerify(() => dialog.opened)
            keyClick(Qt.Key_Return)
            tryVerify(() => ChatFixture.outboxCount() === before + 1, 10000)
            tryCompare(chat, "busy", false, 10000)
            const meta = ChatFixture.lastQueuedMetadata()
            verify(/^name=pasted-\d{8}-\d{6}\.png\ntype=image\/png\n/.test(meta), meta)
            compare(field.text, "just words")
        }

        // Own messages on the right with the double check, received ones on the left; payment
        // notes as text.
        function test_bubbles() {
            const contact = ChatFixture.addContact("", "Bee")
            const t = Date.now() - 60000
            ChatFixture.addText(contact.address, t, 0, "hi from Bee")
            ChatFixture.addText(contact.address, t + 1000, 1, "hi back")
            ChatFixture.addNote(contact.address, t + 2000, 0, "RX-1.50")
            ChatFixture.addNote(contact.address, t + 3000, 1, "TX-1.50")
            open(contact)
            tryCompare(chat, "messageCount", 4)
            const texts = ["TX-1.50", "RX-1.50", "hi back", "hi from Bee"]
            for (let row = 0; row < 4; ++row) {
                const bubble = bubbleAt(row)
                verify(bubble !== null)
                compare(findChild(bubble, "bubbleText").text, texts[row])
                const own = row % 2 === 0
                compare(bubble.isSent, own)
                compare(findChild(bubble, "doubleCheck").visible, own)
                const shape = findChild(bubble, "bubbleShape")
                const left = shape.mapToItem(chat, 0, 0).x
                if (own)
                    verify(left + shape.width > chat.width - 40, "own bubble on the right")
                else
                    verify(left < 40, "received bubble on the left")
                verify(shape.width <= chat.width * 0.78 + 0.5)
                compare(findChild(bubble, "bubbleTime").text, Qt.formatDateTime(new Date(t + (3 - row) * 1000), "MM-dd HH:mm:ss"))
            }
            // Newest at the bottom.
            verify(bubbleAt(0).mapToItem(chat, 0, 0).y > bubbleAt(3).mapToItem(chat, 0, 0).y)
        }

        // Markup in a received text or file name is shown as typed, never interpreted.
        function test_markupShownAsText() {
            const contact = ChatFixture.addContact("", "<b>Mallory</b>")
            ChatFixture.addText(contact.address, Date.now() - 2000, 0, "<i>hi</i> <img src=\"file:///etc/passwd\">")
            ChatFixture.addAttachment(contact.address, Date.now() - 1000, 0, "<u>x</u>.txt", "text/plain", ChatFixture.bytesOf("x"))
            open(contact)
            tryCompare(chat, "messageCount", 2)
            const body = findChild(bubbleAt(1), "bubbleText")
            compare(body.getText(0, body.length), "<i>hi</i> <img src=\"file:///etc/passwd\">")
            const name = findChild(bubbleAt(0), "fileName")
            compare(name.textFormat, Text.PlainText)
            compare(findChild(chat, "chatTitle").textFormat, Text.PlainText)
        }

        // Other people's text cannot reorder the page's own: a message and a name stand alone in
        // their own text items, and where they are joined with other text (the accessible names,
        // the pay dialog's title) they are isolated; file names show without invisible controls.
        function test_bidiControlsStayInTheirText() {
            const fsi = "\u2068", pdi = "\u2069"
            const contact = ChatFixture.addContact("B", "\u202Eevil")
            const t = Date.now() - 5000
            ChatFixture.addText(contact.address, t, 0, "ab\u2069\u202Ecd")
            ChatFixture.addAttachment(contact.address, t + 1000, 0, "\u202Egnp.exe", "image/png", ChatFixture.bytesOf("MZ"))
            open(contact)
            tryCompare(chat, "messageCount", 2)
            const file = bubbleAt(0)
            compare(findChild(file, "fileName").text, "gnp.exe")
            compare(file.Accessible.name, "From " + fsi + "\u202Eevil" + pdi + ", " + findChild(file, "bubbleTime").text
                    + ": " + fsi + "gnp.exe" + pdi + ", 0.0 KB")
            const text = bubbleAt(1)
            compare(findChild(text, "bubbleText").text, "ab\u2069\u202Ecd")
            // The stray terminator is dropped: it would end the isolate and free the override.
            compare(text.Accessible.name, "From " + fsi + "\u202Eevil" + pdi + ", " + findChild(text, "bubbleTime").text
                    + ": " + fsi + "ab\u202Ecd" + pdi)

            mouseClick(findChild(file, "attachmentArea"))
            const dialog = chat.viewer.fileDialog
            tryVerify(() => dialog.opened)
            compare(findChild(dialog.contentItem, "fileDialogName").text, "gnp.exe")
            verify(findChild(dialog.contentItem, "dangerWarning").visible)
            compare(dialog.contentItem.Accessible.name, fsi + "gnp.exe" + pdi)
            const save = findChild(dialog.contentItem, "saveAsButton")
            tryVerify(() => save.enabled, 5000)
            // Save as offers the name without the override.
            compare(AttachmentFiles.plainFileName("\u202Egnp.exe"), "gnp.exe")
            dialog.close()
            tryVerify(() => !dialog.visible)

            richClient.payableBalance = 50000000000
            chat.client = richClient
            mouseClick(findChild(chat, "payButton"))
            tryVerify(() => chat.payDialog.opened)
            compare(chat.payDialog.titleText, "Pay >>> " + fsi + "\u202Eevil" + pdi)
            chat.payDialog.close()
        }

        // A received picture shows inline and opens in the zoomable dialog.
        function test_receivedPicture() {
            const contact = ChatFixture.addContact("", "Bee")
            ChatFixture.addAttachment(contact.address, Date.now() - 1000, 0, "sunset.png", "image/png",
                                      ChatFixture.picture(400, 300, "#FF7043"))
            open(contact)
            tryCompare(chat, "messageCount", 1)
            const bubble = bubbleAt(0)
            const picture = findChild(bubble, "bubblePicture")
            verify(picture !== null)
            tryVerify(() => picture.valid)
            compare(picture.height, ChatTheme.pictureHeight)
            compare(findChild(bubble, "fileName").text, "sunset.png")
            mouseClick(findChild(bubble, "attachmentArea"))
            const dialog = chat.viewer.pictureDialog
            tryVerify(() => dialog.opened)
            compare(findChild(dialog.contentItem, "pictureTitle").text, "sunset.png")
            const view = findChild(dialog.contentItem, "pictureView")
            verify(view.valid)
            const fitted = view.width
            view.zoomBy(2)
            compare(view.width, fitted * 2)
            view.fit()
            compare(view.width, fitted)
            // Share puts the picture on the clipboard as a file written into the received files' folder.
            mouseClick(findChild(dialog.contentItem, "pictureShare"))
            verify(ChatFixture.clipboardHasUrls())
            verify(ChatFixture.exists(ChatFixture.receivedFilesFolder() + "/sunset.png"))
            compare(ChatFixture.openedFiles.length, 0)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !dialog.visible)
        }

        // Pictures are never enlarged past their own pixels: a small one stands whole at its size
        // in the chat, and the viewer fits a large one into the view but shows a small one 1:1.
        function test_pictureSizes_data() {
            return [
                { tag: "icon 64x64", w: 64, h: 64, inChatWhole: true },
                { tag: "300x200", w: 300, h: 200, inChatWhole: false },
                { tag: "2400x1600", w: 2400, h: 1600, inChatWhole: false },
            ]
        }
        function test_pictureSizes(data) {
            const contact = ChatFixture.addContact("", "Bee")
            ChatFixture.addAttachment(contact.address, Date.now() - 1000, 0, "p.png", "image/png",
                                      ChatFixture.picture(data.w, data.h, "#26A69A"))
            open(contact)
            tryCompare(chat, "messageCount", 1)
            const bubble = bubbleAt(0)
            const picture = findChild(bubble, "bubblePicture")
            tryVerify(() => picture !== null && picture.valid)
            const dpr = Screen.devicePixelRatio
            if (data.inChatWhole) {
                tryCompare(picture, "width", data.w / dpr)
                compare(picture.height, data.h / dpr)
            } else {
                compare(picture.height, ChatTheme.pictureHeight)
            }
            mouseClick(findChild(bubble, "attachmentArea"))
            const dialog = chat.viewer.pictureDialog
            tryVerify(() => dialog.opened)
            const view = findChild(dialog.contentItem, "pictureView")
            tryVerify(() => view.valid && view.width > 0)
            verify(view.width <= data.w / dpr + 0.5, view.width)
            verify(view.height <= data.h / dpr + 0.5, view.height)
            // Fitted: the whole picture, as large as the view or its own size allows.
            const flick = view.parent.parent
            verify(view.width <= flick.width + 0.5 && view.height <= flick.height + 0.5)
            verify(Math.abs(view.width - data.w / dpr) < 0.5 || Math.abs(view.width - flick.width) < 0.5
                   || Math.abs(view.height - flick.height) < 0.5)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !dialog.visible)
        }

        // A received file that is no picture shows its name and size, is decrypted when tapped,
        // and opens from the received files' folder under its plain name.
        function test_receivedFile_data() {
            return [
                { tag: "plain name", name: "notes.txt", written: "notes.txt" },
                { tag: "directory parts", name: "../../../etc/notes2.txt", written: "notes2.txt" },
                { tag: "windows directory parts", name: "C:\\Windows\\System32\\report.pdf", written: "report.pdf" }
            ]
        }
        function test_receivedFile(data) {
            const contact = ChatFixture.addContact("", "Bee")
            const bytes = ChatFixture.bytesOf("x".repeat(1536))
            ChatFixture.addAttachment(contact.address, Date.now() - 1000, 0, data.name, "application/octet-stream", bytes)
            open(contact)
            tryCompare(chat, "messageCount", 1)
            const bubble = bubbleAt(0)
            compare(findChild(bubble, "fileName").text, data.name)
            compare(findChild(bubble, "fileSize").text, "1.5 KB")
            verify(findChild(bubble, "bubblePicture") === null)
            mouseClick(findChild(bubble, "attachmentArea"))
            const dialog = chat.viewer.fileDialog
            tryVerify(() => dialog.opened)
            const openButton = findChild(dialog.contentItem, "openButton")
            verify(openButton.visible)
            verify(!findChild(dialog.contentItem, "dangerWarning").visible)
            tryVerify(() => openButton.enabled, 5000)
            mouseClick(openButton)
            tryCompare(ChatFixture.openedFiles, "length", 1)
            const path = ChatFixture.openedFiles[0]
            compare(path, ChatFixture.receivedFilesFolder() + "/" + data.written)
            compare(ChatFixture.readFile(path), bytes)
        }

        // The size shown is what arrived, whatever the sender's description claims.
        function test_claimedSizeIsNotShown_data() {
            return [
                { tag: "claims 10^18 bytes", claimed: "1000000000000000000", type: "application/pdf" },
                { tag: "claims less", claimed: "10", type: "application/pdf" },
                { tag: "picture claims the most a size can be", claimed: "9223372036854775807", type: "image/png" }
            ]
        }
        function test_claimedSizeIsNotShown(data) {
            const contact = ChatFixture.addContact("", "Bee")
            const bytes = data.type === "image/png" ? ChatFixture.picture(40, 30, "#009688")
                                                    : ChatFixture.bytesOf("z".repeat(3072))
            const shown = (bytes.byteLength / 1024).toFixed(1) + " KB"
            ChatFixture.addAttachment(contact.address, Date.now() - 1000, 0, "f." + data.type.split("/")[1],
                                      data.type, bytes, data.claimed)
            open(contact)
            tryCompare(chat, "messageCount", 1)
            const bubble = bubbleAt(0)
            compare(findChild(bubble, "fileSize").text, shown)
            verify(bubble.Accessible.name.indexOf(shown) > 0, bubble.Accessible.name)
            if (data.type === "image/png")
                return
            mouseClick(findChild(bubble, "attachmentArea"))
            const dialog = chat.viewer.fileDialog
            tryVerify(() => dialog.opened)
            const size = findChild(dialog.contentItem, "fileDialogSize")
            compare(size.text, shown)
            tryVerify(() => findChild(dialog.contentItem, "saveAsButton").enabled, 5000)
            compare(size.text, shown)
        }

        // Nothing received can make the page run a program: Open gives way to a warning and
        // Save as…, and even asked directly nothing is written or opened.
        function test_dangerousFileIsNeverOpened_data() {
            return [
                { tag: "exe", name: "invoice.exe" },
                { tag: "trailing dot and capitals", name: "SETUP.EXE." },
                { tag: "trailing space", name: "x.exe " },
                { tag: "script named like a picture", name: "photo.jpg.js" },
                { tag: "shell script", name: "install.sh" },
                { tag: "desktop entry", name: "files.desktop" }
            ]
        }
        function test_dangerousFileIsNeverOpened(data) {
            const contact = ChatFixture.addContact("", "Bee")
            ChatFixture.addAttachment(contact.address, Date.now() - 1000, 0, data.name, "application/pdf",
                                      ChatFixture.bytesOf("MZ not really a program"))
            open(contact)
            tryCompare(chat, "messageCount", 1)
            mouseClick(findChild(bubbleAt(0), "attachmentArea"))
            const dialog = chat.viewer.fileDialog
            tryVerify(() => dialog.opened)
            verify(findChild(dialog.contentItem, "dangerWarning").visible)
            verify(!findChild(dialog.contentItem, "openButton").visible)
            const save = findChild(dialog.contentItem, "saveAsButton")
            verify(save.visible)
            tryVerify(() => save.enabled, 5000)
            chat.viewer._open()
            keyClick(Qt.Key_Return) // the dialog's default action is Save as… here
            // A pause, not a wait: nothing may be written or opened meanwhile.
            wait(100)
            compare(ChatFixture.openedFiles.length, 0)
            verify(!ChatFixture.exists(ChatFixture.receivedFilesFolder() + "/" + AttachmentFiles.plainFileName(data.name)))
            const result = AttachmentFiles.openFile(ChatFixture.bytesOf("x"), data.name, "application/octet-stream")
            verify(result.dangerous)
            verify(!result.ok)
            compare(ChatFixture.openedFiles.length, 0)
            chat.viewer.saveDialog.close()
        }

        // Save as writes exactly where the user pointed.
        function test_saveAs() {
            const target = ChatFixture.writeFile("chosen name (1).EXE", "")
            const bytes = ChatFixture.bytesOf("payload")
            compare(AttachmentFiles.saveAs(bytes, target), "")
            compare(ChatFixture.readFile(target.toString().replace("file://", "")), bytes)
            verify(AttachmentFiles.saveAs(bytes, "file:///nonexistent/dir/x.txt").length > 0)
        }

        // Scrolling to within 200 pixels of the oldest message loads older ones, up to 20 at a
        // time; a page that lands at the top asks for the next, so one gesture reaches the oldest.
        function test_pagingOnScroll() {
            const contact = ChatFixture.addContact("", "Bee")
            const t = Date.now() - 1000000
            for (let i = 0; i < 60; ++i)
                ChatFixture.addNote(contact.address, t + i * 1000, i % 2, "note " + i)
            open(contact)
            tryCompare(chat, "messageCount", 30)
            const list = chat.messageList
            tryVerify(() => list.contentHeight > list.height)
            // Near the newest end nothing more loads.
            list.positionViewAtBeginning()
            // A pause, not a wait: no page may come in meanwhile.
            wait(100)
            compare(chat.messageCount, 30)
            // Scroll up to the oldest loaded message.
            let last = chat.messageCount
            let biggestStep = 0
            const noteStep = () => {
                biggestStep = Math.max(biggestStep, chat.messageCount - last)
                last = chat.messageCount
            }
            chat.messageCountChanged.connect(noteStep)
            list.positionViewAtEnd()
            tryVerify(() => {
                list.positionViewAtEnd()
                return chat.messageCount === 60
            }, 5000)
            chat.messageCountChanged.disconnect(noteStep)
            verify(biggestStep > 0 && biggestStep <= 20, "pages of at most 20: " + biggestStep)
            const oldest = bubbleAt(59)
            compare(findChild(oldest, "bubbleText").text, "note 0")
        }

        // Wheeling up at the top of the list keeps loading page after page until the oldest
        // message: no page is left standing at the top without asking for the next.
        function test_wheelUpToTheOldest() {
            const contact = ChatFixture.addContact("", "Bee")
            const t = Date.now() - 10000000
            for (let i = 0; i < 200; ++i)
                ChatFixture.addNote(contact.address, t + i * 1000, i % 2, "note " + i)
            open(contact)
            const list = chat.messageList
            tryVerify(() => list.contentHeight > list.height)
            const oldestShown = () => {
                const item = list.itemAtIndex(list.count - 1)
                return !chat.provider.hasMoreBefore && item !== null
                    && findChild(item, "bubbleText").text === "note 0"
                    && item.mapToItem(list, 0, 0).y >= 0
            }
            tryVerify(() => {
                if (!oldestShown())
                    mouseWheel(list, list.width / 2, list.height / 2, 0, 120 * 5)
                return oldestShown()
            }, 60000)
            compare(chat.messageCount, 200)
        }

        // Ctrl+Home (from the empty field or the list), Home in the list, or the scroll bar
        // dragged to its top and held there: the oldest of a long history, without the pages in
        // between. Sending from there brings the newest page back, the sent text at its end.
        function test_jumpToTheOldest_data() {
            return [
                { tag: "Ctrl+Home in the field", how: "field" },
                { tag: "Home in the list", how: "list" },
                { tag: "scroll bar to the top", how: "bar" },
            ]
        }
        function test_jumpToTheOldest(data) {
            const contact = ChatFixture.addContact("B", "Bee")
            const t = Date.now() - 10000000
            for (let i = 0; i < 1000; ++i)
                ChatFixture.addNote(contact.address, t + i * 1000, i % 2, "note " + i)
            open(contact)
            const list = chat.messageList
            tryVerify(() => list.contentHeight > list.height)
            if (data.how === "field") {
                verify(chat.inputBar.field.activeFocus)
                keyClick(Qt.Key_Home, Qt.ControlModifier)
            } else if (data.how === "list") {
                list.forceActiveFocus()
                keyClick(Qt.Key_Home)
            } else {
                const bar = chat.scrollBar
                tryVerify(() => bar.size > 0 && bar.size < 1)
                const handle = bar.contentItem
                const at = handle.mapToItem(bar, handle.width / 2, handle.height / 2)
                mousePress(bar, at.x, at.y)
                for (let y = at.y; y > -20; y -= 40)
                    mouseMove(bar, at.x, y)
            }
            tryVerify(() => {
                const item = list.itemAtIndex(list.count - 1)
                return !chat.provider.isLoading && !chat.provider.hasMoreBefore && item !== null
                    && findChild(item, "bubbleText").text === "note 0" && item.mapToItem(list, 0, 0).y >= 0
            }, 5000)
            verify(chat.messageCount < 200, chat.messageCount)
            verify(chat.provider.hasMoreAfter)
            verify(chat.jumpButton.visible)
            if (data.how === "bar")
                mouseRelease(chat.scrollBar)

            typeAndSend("back to the newest")
            tryVerify(() => !chat.provider.hasMoreAfter && !chat.provider.isLoading, 10000)
            tryVerify(() => {
                const newest = list.itemAtIndex(0)
                return newest !== null && newest.text === "back to the newest"
                    && newest.mapToItem(list, 0, 0).y + newest.height <= list.height + 1
            }, 10000)
            tryVerify(() => !chat.jumpButton.visible)
        }

        // New rows appear when the sync client reports data.
        function test_newMessagesArrive() {
            const contact = ChatFixture.addContact("", "Bee")
            open(contact)
            compare(chat.messageCount, 0)
            ChatFixture.addText(contact.address, Date.now(), 0, "just arrived")
            ChatFixture.announceData()
            tryCompare(chat, "messageCount", 1, 5000)
            compare(findChild(bubbleAt(0), "bubbleText").text, "just arrived")
            verify(!findChild(chat, "emptyState").visible)
        }

        // Options are stored for the contact; the open page's title follows the new remark.
        function test_contactOptionsStored() {
            const contact = ChatFixture.addContact("B", "Before")
            open(contact)
            chat._handleOption()
            const dialog = chat.optionDialog
            tryVerify(() => dialog.opened)
            dialog.tagField.text = "  After  "
            dialog.notifyTextField.text = "ding"
            dialog.selectedImportance = 3
            dialog.selectedIcon = 5
            dialog.confirmRequested()
            tryVerify(() => !dialog.visible)
            const stored = chat.helper.contact
            compare(stored.tag, "After")
            compare(stored.notifyText, "ding")
            compare(stored.importance, 3)
            compare(stored.icon, 5)
            compare(findChild(chat, "chatTitle").text, "After")
            // A blank remark gives the title of a contact without one.
            chat._handleOption()
            tryVerify(() => dialog.opened)
            dialog.tagField.text = "   "
            dialog.confirmRequested()
            tryVerify(() => !dialog.visible)
            compare(findChild(chat, "chatTitle").text, contact.addressText.substring(2, 6))
        }

        // Escape leaves the chat wherever the focus is on the page, also after a dialog closed.
        function test_escapeLeavesChatFromAnywhere_data() {
            return [
                { tag: "message field", focus: "messageField" },
                { tag: "send button", focus: "sendButton" },
                { tag: "menu button", focus: "menuButton" },
                { tag: "after the option dialog", focus: "afterDialog" }
            ]
        }
        function test_escapeLeavesChatFromAnywhere(data) {
            open(ChatFixture.addContact("B", "Bee"))
            if (data.focus === "afterDialog") {
                chat._handleOption()
                tryVerify(() => chat.optionDialog.opened)
                keyClick(Qt.Key_Escape)
                tryVerify(() => !chat.optionDialog.visible)
            } else {
                findChild(chat, data.focus).forceActiveFocus(Qt.TabFocusReason)
            }
            tryVerify(() => focusOnPage(), 5000, "the focus is on the page")
            keyClick(Qt.Key_Escape)
            tryVerify(() => Navigation.depth === 1 && !Navigation.stack.busy)
            chat = null
        }

        // From the keyboard: Enter opens the menu, the arrows and Enter pick Option, the dialog
        // opens, and closing it puts the focus back on the menu button.
        function test_optionFromKeyboardReturnsFocus() {
            open(ChatFixture.addContact("B", "Bee"))
            const menuButton = findChild(chat, "menuButton")
            menuButton.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            const menu = findChild(chat, "chatMenu")
            tryVerify(() => menu.opened)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            tryVerify(() => chat.optionDialog.opened)
            verify(chat.optionDialog.tagField.activeFocus)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !chat.optionDialog.visible)
            tryVerify(() => menuButton.activeFocus, 1000, "focus back on the menu button")
            tryVerify(() => menuButton.visualFocus)
        }

        // A notice at the bottom of the window stays clear of the message field.
        function test_noticeClearOfInputBar() {
            open(ChatFixture.addContact("B", "Bee"))
            Notices.show("something to say")
            const notice = findChild(root, "bottomNotice")
            tryVerify(() => notice.showing)
            const strip = notice.children[notice.children.length - 1]
            const stripBottom = strip.mapToItem(null, 0, strip.height).y
            const barTop = chat.inputBar.mapToItem(null, 0, 0).y
            verify(stripBottom <= barTop, "notice ends at " + stripBottom + ", the input bar starts at " + barTop)
        }

        // The picture viewer's Share says what it did, in front of the viewer.
        function test_pictureShareNoticeShows() {
            const contact = ChatFixture.addContact("", "Bee")
            ChatFixture.addAttachment(contact.address, Date.now() - 1000, 0, "dune.png", "image/png",
                                      ChatFixture.picture(400, 300, "#8D6E63"))
            open(contact)
            tryCompare(chat, "messageCount", 1)
            mouseClick(findChild(bubbleAt(0), "attachmentArea"))
            const dialog = chat.viewer.pictureDialog
            tryVerify(() => dialog.opened)
            mouseClick(findChild(dialog.contentItem, "pictureShare"))
            const notice = findChild(root, "bottomNotice")
            tryVerify(() => notice.showing)
            compare(notice.text, Share.copiedText())
            const strip = notice.children[notice.children.length - 1]
            tryCompare(strip, "opacity", 1)
            const middle = strip.mapToItem(null, strip.width / 2, 6)
            const shown = grabImage(root.Window.window.contentItem).pixel(middle.x, middle.y)
            verify(Qt.colorEqual(shown, strip.color), "the notice is drawn (" + shown + ", not " + strip.color + ")")
            keyClick(Qt.Key_Escape)
            tryVerify(() => !dialog.visible)
        }

        // The "More" tooltip does not lie over the menu that the button opened.
        function test_menuTipLeavesMenuFree() {
            open(ChatFixture.addContact("B", "Bee"))
            const button = findChild(chat, "menuButton")
            // From elsewhere: a pointer left on the button by an earlier test brings no hover.
            mouseMove(chat, 1, chat.height / 2)
            mouseMove(button, button.width / 2, button.height / 2)
            tryVerify(() => button.ToolTip.toolTip.visible, 3000, "the tip shows on hover")
            mouseClick(button)
            const menu = findChild(chat, "chatMenu")
            tryVerify(() => menu.opened)
            // A pause, not a wait: the tip, held back by its delay, must not come back meanwhile.
            wait(700)
            const tip = button.ToolTip.toolTip
            const first = findChild(chat, "optionItem")
            const a = first.mapToItem(null, 0, 0)
            const b = tip.contentItem ? tip.contentItem.parent.mapToItem(null, 0, 0) : Qt.point(0, 0)
            const overlaps = tip.visible && a.x < b.x + tip.width && b.x < a.x + first.width
                             && a.y < b.y + tip.height && b.y < a.y + first.height
            verify(!overlaps, "tip at " + b + " " + tip.width + "x" + tip.height + " over the first entry at " + a)
            menu.close()
            mouseMove(root, 5, root.height - 5)
        }

        // Every dialog of the page writes its buttons as the texts are written.
        function test_dialogButtonsAsWritten() {
            const contact = ChatFixture.addContact("", "Bee")
            ChatFixture.addAttachment(contact.address, Date.now() - 1000, 0, "notes.txt", "text/plain", ChatFixture.bytesOf("n"))
            open(contact)
            tryCompare(chat, "messageCount", 1)
            mouseClick(findChild(bubbleAt(0), "attachmentArea"))
            const dialog = chat.viewer.fileDialog
            tryVerify(() => dialog.opened)
            for (const name of ["fileCloseButton", "saveAsButton", "openButton"]) {
                // What draws the button's text.
                const label = findChild(dialog.contentItem, name).contentItem
                verify(label.font.capitalization !== Font.AllUppercase, name + " in capitals")
            }
            keyClick(Qt.Key_Escape)
            tryVerify(() => !dialog.visible)
        }

        // The newest message stays in view while it was: when a long message grows the input bar
        // and when that message and its echo arrive after the send. A user reading older messages
        // is left where they are.
        function test_newestStaysInView_data() {
            return [
                { tag: "long message sent and echoed", atNewest: true, send: "first line\nsecond\nthird\nfourth" },
                { tag: "short message sent and echoed", atNewest: true, send: "on my way" },
                { tag: "received while reading older ones", atNewest: false }
            ]
        }
        function newestInView(list) {
            const newest = list.itemAtIndex(0)
            if (!newest)
                return "no item for the newest message"
            const bottom = newest.mapToItem(list, 0, newest.height).y
            return bottom <= list.height + 0.5 && bottom > 0 ? "" : "its bottom at " + bottom + " of " + list.height
        }
        function test_newestStaysInView(data) {
            const contact = ChatFixture.addContact("B", "Bee")
            const t = Date.now() - 100000
            for (let i = 0; i < 25; ++i)
                ChatFixture.addNote(contact.address, t + i * 1000, i % 2, "note " + i)
            open(contact)
            // The fixture's contact may hold messages of other tests too.
            tryVerify(() => chat.messageCount >= 25)
            const start = chat.messageCount
            const list = chat.messageList
            tryVerify(() => list.contentHeight > list.height * 1.5)
            if (data.atNewest) {
                const field = chat.inputBar.field
                field.forceActiveFocus()
                for (const line of data.send.split("\n")) {
                    if (field.length > 0)
                        keyClick(Qt.Key_Return, Qt.ShiftModifier)
                    field.insert(field.cursorPosition, line)
                    typed()
                    compare(newestInView(list), "", "while typing")
                }
                keyClick(Qt.Key_Return)
                tryCompare(chat, "isSending", false)
                tryCompare(field, "text", "")
                // The sent text shows at once as its own bubble; then the echo arrives.
                tryCompare(chat, "messageCount", start + 1, 5000)
                ChatFixture.addText(contact.address, Date.now() + 1000, 0, data.send)
                ChatFixture.announceData()
                tryCompare(chat, "messageCount", start + 2, 5000)
                settle()
                compare(newestInView(list), "", "after the echo")
            } else {
                list.contentY -= list.height
                settle()
                const before = list.contentY
                ChatFixture.addText(contact.address, Date.now(), 0, "just arrived")
                ChatFixture.announceData()
                tryCompare(chat, "messageCount", start + 1, 5000)
                // A scroll the page wrongly began would be under way or done.
                settle()
                fuzzyCompare(list.contentY, before, 1)
            }
        }

        // The page scrolls to the newest message on its own (a message arrived, or one was sent
        // while reading older ones); lines typed while it scrolls or after it got there grow
        // the input bar, and the newest stays in view over each of them.
        function test_newestStaysInViewAfterScrolling_data() {
            return [
                { tag: "typing as a message arrives", scrolledUp: false },
                { tag: "typing after sending from older ones", scrolledUp: true }
            ]
        }
        function test_newestStaysInViewAfterScrolling(data) {
            // A contact with a key, so the send is built; the rows add up over the table.
            const contact = ChatFixture.addContact("C", "Sea")
            const t = Date.now() - 100000
            for (let i = 0; i < 25; ++i)
                ChatFixture.addNote(contact.address, t + i * 1000, i % 2, "note " + i)
            open(contact)
            tryVerify(() => chat.messageCount >= 25, 5000)
            const start = chat.messageCount
            const list = chat.messageList
            tryVerify(() => list.contentHeight > list.height * 1.5)
            const field = chat.inputBar.field
            field.forceActiveFocus()
            if (data.scrolledUp) {
                list.contentY -= list.height
                settle()
                verify(newestInView(list) !== "", "scrolled away from the newest")
                field.insert(0, "back to the newest")
                keyClick(Qt.Key_Return)
                tryCompare(field, "text", "")
                tryCompare(chat, "messageCount", start + 1, 5000)
                // The scroll back down ends before anything is typed.
                tryVerify(() => newestInView(list) === "", 5000)
                settle()
            } else {
                ChatFixture.addText(contact.address, Date.now(), 0, "just arrived\nin two lines")
                ChatFixture.announceData()
                tryCompare(chat, "messageCount", start + 1, 5000)
            }
            for (let line = 0; line < 3; ++line) {
                keyClick(Qt.Key_Return, Qt.ShiftModifier)
                field.insert(field.cursorPosition, "line " + line)
                typed()
                compare(newestInView(list), "", "after line " + line)
            }
        }

        // The newest bubble changes its height where it is when its send moves on: the buttons of
        // a send that was not delivered come under it, or its state line goes once the queue lets
        // it go. The list keeps to its bottom over that.
        function test_newestStaysInViewWhenItsBubbleChanges_data() {
            return [
                { tag: "not delivered: Retry and Discard appear", from: 1, to: 5, reason: 5, buttons: true },
                { tag: "sent again: Retry and Discard go", from: 5, to: 1, reason: 0, buttons: false }
            ]
        }
        function test_newestStaysInViewWhenItsBubbleChanges(data) {
            const contact = ChatFixture.addContact("", "Changer " + data.tag)
            const t = Date.now() - 100000
            for (let i = 0; i < 25; ++i)
                ChatFixture.addNote(contact.address, t + i * 1000, i % 2, "note " + i)
            const id = addQueued(contact.address, data.from, data.from === 5 ? 5 : 0, "the newest, a send")
            open(contact)
            chat.client = linkClient // connected: a send shows as sending
            tryCompare(chat, "messageCount", 26, 5000)
            const list = chat.messageList
            tryVerify(() => list.contentHeight > list.height * 1.5)
            tryVerify(() => newestInView(list) === "", 5000)
            // Whatever scroll the page made when it opened has ended.
            settle()
            const bubble = list.itemAtIndex(0)
            compare(bubble.text, "the newest, a send")
            const before = bubble.height
            const bottom = bubble.mapToItem(list, 0, bubble.height).y
            ChatFixture.setQueuedState(id, data.to, data.reason)
            tryCompare(bubble, "delivery", data.to, 5000)
            compare(findChild(bubble, "retryButton").visible, data.buttons)
            // The bubble lays itself out again before the next frame.
            tryVerify(() => data.buttons ? bubble.height > before + 20 : bubble.height < before - 20, 1000,
                      "the bubble's height moved from " + before)
            settle()
            compare(newestInView(list), "")
            // Its bottom stays where it was; it grows or shrinks at the top.
            fuzzyCompare(bubble.mapToItem(list, 0, bubble.height).y, bottom, 1)
        }

        function test_shareAccount() {
            const contact = ChatFixture.addContact("B", "Bee")
            open(contact)
            chat._handleShareAccount()
            compare(ChatFixture.clipboardText(), contact.addressText)
        }

        // Each delivery state of a queued send shows as its own words on the bubble; only a send
        // that was not delivered offers Retry and Discard, and only a confirmed one the double check.
        function test_deliveryStates_data() {
            return [
                { tag: "waiting for funds", state: 0, reason: 1, text: "waiting for funds", actions: false, check: false },
                { tag: "waiting for the connection", state: 0, reason: 2, text: "waiting for the connection", actions: false, check: false },
                { tag: "catching up", state: 0, reason: 3, text: "catching up", actions: false, check: false },
                { tag: "sending", state: 1, reason: 0, text: "sending", actions: false, check: false },
                { tag: "accepted", state: 2, reason: 0, text: "accepted", actions: false, check: false },
                { tag: "on the ledger", state: 3, reason: 0, text: "on the ledger", actions: false, check: false },
                { tag: "confirmed", state: 4, reason: 0, text: "confirmed", actions: false, check: true },
                { tag: "refused", state: 5, reason: 4, text: "refused by the server", actions: true, check: false },
                { tag: "invalid", state: 5, reason: 7, text: "the server did not take it as a valid transaction", actions: true, check: false },
                { tag: "spent elsewhere", state: 5, reason: 8, text: "not delivered: its money was spent by another transaction", actions: true, check: false },
                { tag: "timed out", state: 5, reason: 5, text: "not delivered: it did not come back in time", actions: true, check: false },
                { tag: "failed to build", state: 5, reason: 6, text: "not delivered", actions: true, check: false }
            ]
        }
        function test_deliveryStates(data) {
            // A contact of its own (a fresh address), so the chat holds this one send alone.
            const contact = ChatFixture.addContact("", "queued " + data.tag)
            // The queue looks again whenever the connection moves: a waiting send must keep
            // waiting for the same thing when it does.
            if (data.state === 0)
                ChatFixture.holdQueue(data.reason)
            addQueued(contact.address, data.state, data.reason, "queued: " + data.tag)
            open(contact)
            // Connected: a send cut off by a lost connection says it waits for it instead.
            chat.client = linkClient
            tryCompare(chat, "messageCount", 1, 5000)
            const bubble = bubbleAt(0)
            verify(bubble !== null)
            compare(bubble.text, "queued: " + data.tag)
            verify(bubble.isSent)
            const label = findChild(bubble, "deliveryState")
            verify(label.visible)
            compare(label.text, data.text)
            compare(findChild(bubble, "retryButton").visible, data.actions)
            compare(findChild(bubble, "discardButton").visible, data.actions)
            compare(findChild(bubble, "doubleCheck").visible, data.check)
        }

        // The row of the bubble showing `text`, or -1.
        function rowOfText(text) {
            for (let row = 0; row < chat.messageCount; ++row) {
                const item = bubbleAt(row)
                if (item && item.text === text)
                    return row
            }
            return -1
        }
        // A send to a contact with a key (so it can be built again) that was not delivered,
        // among what that chat already holds from other tests.
        function undeliveredChat(text) {
            const contact = ChatFixture.addContact("B", "Bee")
            const id = addQueued(contact.address, 5, 5, text)
            open(contact)
            tryVerify(() => rowOfText(text) >= 0, 5000, "the send has a bubble")
            const bubble = bubbleAt(rowOfText(text))
            compare(findChild(bubble, "deliveryState").text, "not delivered: it did not come back in time")
            return { id: id, bubble: bubble, count: chat.messageCount }
        }

        // Discard drops the send from the queue and its bubble from the chat.
        function test_discardByMouse() {
            const sent = undeliveredChat("discard me")
            const before = ChatFixture.outboxCount()
            mouseClick(findChild(sent.bubble, "discardButton"))
            tryCompare(chat, "messageCount", sent.count - 1, 5000)
            compare(rowOfText("discard me"), -1)
            compare(ChatFixture.queuedState(sent.id), -1)
            compare(ChatFixture.outboxCount(), before)
        }

        // A file that was not delivered shows the size of the file the queue still holds, and its
        // Retry and Discard reach the queue, never the attachment viewer under them.
        function test_undeliveredFileActions_data() {
            return [ { tag: "retry", button: "retryButton" }, { tag: "discard", button: "discardButton" } ]
        }
        function test_undeliveredFileActions(data) {
            const contact = ChatFixture.addContact("B", "Bee")
            const name = "report " + data.tag + ".pdf"
            const id = ChatFixture.addQueuedFile(contact.address, Date.now(), 5, 5, name, "application/pdf",
                                                 ChatFixture.bytesOf("x".repeat(3000)))
            queued.push(id)
            open(contact)
            const rowOfFile = () => {
                for (let row = 0; row < chat.messageCount; ++row) {
                    const item = bubbleAt(row)
                    if (item && item.isAttachment && item.fileName === name)
                        return row
                }
                return -1
            }
            tryVerify(() => rowOfFile() >= 0, 5000, "the file has a bubble")
            const count = chat.messageCount
            const bubble = bubbleAt(rowOfFile())
            compare(findChild(bubble, "deliveryState").text, "not delivered: it did not come back in time")
            compare(findChild(bubble, "fileSize").text, AttachmentFiles.sizeText(3000))
            verify(AttachmentFiles.sizeText(3000) !== AttachmentFiles.sizeText(0))

            const button = findChild(bubble, data.button)
            verify(button.visible)
            mouseClick(button)
            // The viewer would have opened at once on the click.
            verify(!chat.viewer.fileDialog.visible)
            verify(!chat.viewer.pictureDialog.visible)
            if (data.tag === "retry") {
                tryVerify(() => ChatFixture.queuedState(id) !== 5, 5000, "the queue took the file back")
            } else {
                tryCompare(chat, "messageCount", count - 1, 5000)
                compare(rowOfFile(), -1)
                compare(ChatFixture.queuedState(id), -1)
            }
            verify(!chat.viewer.fileDialog.visible)
            verify(!chat.viewer.pictureDialog.visible)
        }

        // Retry is reached with Tab and pressed from the keyboard; the queue takes the send back
        // and, connected and with money, builds it again.
        function test_retryByKeyboard_data() {
            return [ { tag: "space", key: Qt.Key_Space }, { tag: "return", key: Qt.Key_Return },
                     { tag: "enter", key: Qt.Key_Enter } ]
        }
        function test_retryByKeyboard(data) {
            const text = "retry me by " + data.tag
            const sent = undeliveredChat(text)
            const before = ChatFixture.outboxCount()
            const retry = findChild(sent.bubble, "retryButton")
            chat.inputBar.field.forceActiveFocus()
            for (let i = 0; i < 40 && !retry.activeFocus; ++i)
                keyClick(Qt.Key_Tab)
            verify(retry.activeFocus, "Tab reaches Retry")
            keyClick(data.key)
            tryVerify(() => ChatFixture.queuedState(sent.id) !== 5, 5000, "the queue took the send back")
            tryVerify(() => ChatFixture.outboxCount() === before + 1, 5000, "built into the outbox again")
            tryVerify(() => {
                const row = rowOfText(text)
                return row >= 0 && findChild(bubbleAt(row), "deliveryState").text.indexOf("not delivered") < 0
            }, 5000, "the bubble no longer says not delivered")
            compare(chat.messageCount, sent.count)
        }
    }
}
