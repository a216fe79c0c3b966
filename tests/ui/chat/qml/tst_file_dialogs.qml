import QtQuick
import QtQuick.Controls
import QtTest
import Ostrel
import OstrelChatTest

// Every file dialog of the program, opened as a user opens it, driven through the dialog itself
// (its folder and name chosen in it, then its accept button), and the result checked on disk and
// in the outbox. The dialogs are the toolkit's own QML implementation, so a QML module it needs
// and that is not installed fails here instead of in a user's hands.
Item {
    id: root
    width: 1000
    height: 720

    OstrelApp {}

    TestCase {
        id: tc
        name: "FileDialogs"
        when: windowShown

        property var chat: null
        property var notices: []
        // Every dialog a test below has opened, as "<declaring file>/<objectName>".
        property var opened: []

        Connections {
            target: Notices
            function onRequested(text, durationMs) { tc.notices.push(text) }
        }

        function init() {
            notices = []
        }
        function cleanup() {
            const impl = dialogImpl()
            if (impl)
                impl.close()
            if (chat && chat.viewer)
                chat.viewer.fileDialog.close()
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
            chat = null
        }

        function open(contact) {
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
            chat = Navigation.push("qrc:/qt/qml/Ostrel/screens/ChatScreen.qml", { contact: contact })
            tryVerify(() => !Navigation.stack.busy)
            tryVerify(() => !chat.provider.isLoading, 5000)
            return chat
        }

        // The first item under `item` (itself included) for which `test` holds.
        function findItem(item, test) {
            if (!item)
                return null
            if (test(item))
                return item
            const kids = item.children
            for (let i = 0; i < kids.length; ++i) {
                const found = findItem(kids[i], test)
                if (found)
                    return found
            }
            return null
        }
        // The open dialog's implementation: its folder bar knows the dialog it belongs to.
        function dialogImpl() {
            const bar = findItem(Overlay.overlay, it => it.dialog !== undefined && it.dialog !== null
                                 && it.dialog.currentFolder !== undefined && it.dialog.opened)
            return bar ? bar.dialog : null
        }
        // Opens `dialog` through `opener` and waits for the toolkit's dialog to be on screen.
        function waitForDialog(dialog, declaredIn) {
            tryVerify(() => dialog.visible, 3000, "the file dialog did not open")
            tryVerify(() => dialogImpl() !== null, 3000, "no dialog on screen")
            opened.push(declaredIn + "/" + dialog.objectName)
            return dialogImpl()
        }
        // Points the dialog at `folder`, as typing it into its folder bar does.
        function goToFolder(impl, folder) {
            impl.currentFolder = ChatFixture.folderUrl(folder)
            tryCompare(impl, "currentFolder", ChatFixture.folderUrl(folder))
        }
        function fileNameField(impl) {
            const field = findChild(impl.contentItem.parent, "fileNameTextField")
            verify(field !== null, "the dialog has no file name field")
            return field
        }
        // Types `name` over the dialog's file name, key by key as a user does, and Enter.
        function typeFileName(impl, name) {
            const field = fileNameField(impl)
            verify(field.visible)
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (const ch of name)
                keyClick(ch)
            compare(field.text, name)
            // The dialog takes the typed name when the field is left or Enter is pressed.
            keyClick(Qt.Key_Return)
            compare(impl.fileName, name)
        }
        // The dialog's accepting button (Open or Save), clicked.
        function clickAccept(impl) {
            const box = findItem(impl.contentItem.parent, it => typeof it.standardButton === "function")
            verify(box !== null, "the dialog has no buttons")
            const button = box.standardButton(Dialog.Save) || box.standardButton(Dialog.Open)
            verify(button !== null && button.visible && button.enabled, "no enabled accept button")
            mouseClick(button)
            // Gone from the screen, its closing transition included.
            tryVerify(() => !impl.visible, 3000)
        }

        // Attaching: the file picked in the dialog is queued for sending with its name and bytes.
        function test_attachFile() {
            const folder = ChatFixture.makeFolder("pick")
            const bytes = ChatFixture.picture(64, 40, "#3F51B5")
            ChatFixture.writeFileIn(folder, "holiday.png", bytes)
            ChatFixture.writeFileIn(folder, "other.txt", ChatFixture.bytesOf("not this one"))
            open(ChatFixture.addContact("B", "Bee"))
            const before = ChatFixture.outboxCount()
            mouseClick(findChild(chat.inputBar, "attachButton"))
            const impl = waitForDialog(findChild(chat, "openDialog"), "ChatScreen.qml")
            goToFolder(impl, folder)
            const list = findChild(impl.contentItem.parent, "fileDialogListView")
            tryVerify(() => list.count === 2, 3000)
            let row = null
            for (let i = 0; i < list.count && !row; ++i) {
                const item = list.itemAtIndex(i)
                if (item && item.fileName === "holiday.png")
                    row = item
            }
            verify(row !== null, "the picked file is not listed")
            mouseClick(row)
            clickAccept(impl)
            tryCompare(chat, "busy", false, 10000)
            // Stored at once, built once the file is encrypted on the pool.
            tryVerify(() => ChatFixture.outboxCount() === before + 1, 10000, "the file is built")
            const meta = ChatFixture.lastQueuedMetadata()
            verify(meta.indexOf("name=holiday.png\ntype=image/png\nlength=" + bytes.byteLength + "\n") === 0, meta)
            compare(ChatFixture.lastQueuedFile(), bytes)
        }

        // The account tab's QR code: Save as PNG opens the dialog (the tab was built before it
        // was put into the window) and writes a 400×400 PNG of the code where the dialog points;
        // the next one starts in that folder.
        function test_saveQrCode() {
            const folder = ChatFixture.makeFolder("qr")
            const address = ChatFixture.addContact("B", "").addressText
            const account = findItem(root, it => it.qrDialog !== undefined && it._showQrDialog !== undefined)
            verify(account !== null, "no account screen")
            const dialog = account.qrDialog
            dialog.address = address
            dialog.open()
            tryCompare(dialog, "opened", true)
            mouseClick(findChild(dialog, "savePngButton"))
            const impl = waitForDialog(findChild(dialog, "qrSaveDialog"), "AccountQrDialog.qml")
            compare(fileNameField(impl).text, address.substring(0, 8) + "_qr.png")
            goToFolder(impl, folder)
            typeFileName(impl, "my code.png")
            clickAccept(impl)
            const path = folder + "/my code.png"
            tryVerify(() => ChatFixture.exists(path), 3000)
            compare(ChatFixture.pictureFormat(path), "png")
            compare(ChatFixture.pictureSize(path), Qt.size(400, 400))
            compare(notices[notices.length - 1], I18n.tr("qr_saved"))

            // Into a folder that is not there: the notice says it failed. The dialog starts
            // where the last save went.
            mouseClick(findChild(dialog, "savePngButton"))
            const again = waitForDialog(findChild(dialog, "qrSaveDialog"), "AccountQrDialog.qml")
            compare(again.currentFolder, ChatFixture.folderUrl(folder))
            goToFolder(again, folder + "/gone")
            typeFileName(again, "lost.png")
            clickAccept(again)
            tryVerify(() => notices.length === 2, 3000)
            compare(notices[notices.length - 1], I18n.tr("qr_save_failed"))
            verify(!ChatFixture.exists(folder + "/gone/lost.png"))
            dialog.close()
        }

        // Save as… of a received file writes the decrypted bytes under the chosen name; a save
        // that fails says so.
        function test_saveReceivedFile() {
            const folder = ChatFixture.makeFolder("save")
            const contact = ChatFixture.addContact("", "Bee")
            const bytes = ChatFixture.bytesOf("MZ\u0000\u0001 the received bytes " + "y".repeat(700))
            ChatFixture.addAttachment(contact.address, Date.now() - 1000, 0, "tool.exe", "application/octet-stream", bytes)
            open(contact)
            tryCompare(chat, "messageCount", 1)
            const list = chat.messageList
            list.positionViewAtIndex(0, ListView.Contain)
            mouseClick(findChild(list.itemAtIndex(0), "attachmentArea"))
            const viewer = chat.viewer
            tryVerify(() => viewer.fileDialog.opened)
            const save = findChild(viewer.fileDialog.contentItem, "saveAsButton")
            tryVerify(() => save.enabled, 5000)
            mouseClick(save)
            let impl = waitForDialog(viewer.saveDialog, "AttachmentViewer.qml")
            // The dialog offers the file's plain name.
            compare(fileNameField(impl).text, "tool.exe")
            goToFolder(impl, folder)
            typeFileName(impl, "kept.bin")
            clickAccept(impl)
            tryVerify(() => ChatFixture.exists(folder + "/kept.bin"), 3000)
            compare(ChatFixture.readFile(folder + "/kept.bin"), bytes)
            verify(notices[notices.length - 1].indexOf(AppState.strings.attachment_saved) === 0)
            // Saved: the file's own dialog closes.
            tryVerify(() => !viewer.fileDialog.visible, 3000)

            // Into a folder that is not there: nothing written, and the page says so.
            notices = []
            // At its top: the notice of the first save still covers the bottom of the page.
            const area = findChild(list.itemAtIndex(0), "attachmentArea")
            mouseClick(area, area.width / 2, 4)
            tryVerify(() => viewer.fileDialog.opened)
            tryVerify(() => save.enabled, 5000)
            mouseClick(save)
            impl = waitForDialog(viewer.saveDialog, "AttachmentViewer.qml")
            goToFolder(impl, folder + "/gone")
            typeFileName(impl, "lost.bin")
            clickAccept(impl)
            tryVerify(() => chat.messageBar.visible, 3000)
            verify(chat.messageBar.text.indexOf(AppState.strings.attachment_save_failed) === 0, chat.messageBar.text)
            verify(!ChatFixture.exists(folder + "/gone/lost.bin"))
        }

        // No file dialog is declared that a test above has not opened (checked after them all).
        function cleanupTestCase() {
            const declared = ChatFixture.fileDialogDeclarations()
            verify(declared.length > 0)
            const seen = opened.filter((file, i) => opened.indexOf(file) === i).sort()
            compare(JSON.stringify(seen), JSON.stringify(declared.slice().sort()))
        }
    }
}
