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

    // A QR dialog of its own for the looks, so that the account tab's stays as a user finds it.
    Component {
        id: qrComponent
        AccountQrDialog {}
    }

    Component { id: chatPage; ChatScreen {} }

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
            ThemeSetting.themeMode = ThemeSetting.System
            Language.locale = "en"
            // The account tab, made as when first opened.
            const account = Navigation.stack.get(0).tabScreen(2)
            const impl = dialogImpl()
            if (impl)
                impl.close()
            if (chat && chat.viewer)
                chat.viewer.fileDialog.close()
            if (chat)
                findChild(chat, "openDialog").close()
            findChild(account.qrDialog, "qrSaveDialog").close()
            account.qrDialog.close()
            tryVerify(() => dialogImpl() === null, 3000)
            // A modal dialog still closing takes the next test's clicks.
            tryVerify(() => !account.qrDialog.visible, 3000)
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
            chat = null
        }

        function open(contact) {
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
            chat = Navigation.push(chatPage, { contact: contact })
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
            const field = findChild(impl.contentItem.parent, "fileNameTextField")
            const name = field && field.visible ? field.text : ""
            impl.currentFolder = ChatFixture.folderUrl(folder)
            tryCompare(impl, "currentFolder", ChatFixture.folderUrl(folder))
            // A save dialog keeps its name across the move.
            if (name.length > 0)
                tryCompare(field, "text", name)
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
            // Once the dialog has settled: a popup still opening takes the focus back.
            tryVerify(() => { field.forceActiveFocus(); return field.activeFocus }, 3000, "the name field takes no focus")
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
            // The pointer rests on the button until its tooltip shows, then clicks: the tooltip
            // goes and stays away over the dialog.
            const attach = findChild(chat.inputBar, "attachButton")
            mouseMove(attach, attach.width / 2, attach.height / 2)
            tryVerify(() => attach.ToolTip.toolTip.visible, 3000, "no tooltip on the attach button")
            mouseClick(attach)
            const impl = waitForDialog(findChild(chat, "openDialog"), "ChatScreen.qml")
            tryVerify(() => !attach.ToolTip.toolTip.visible && impl.opened, 3000, "the tooltip stays over the dialog")
            goToFolder(impl, folder)
            const list = findChild(impl.contentItem.parent, "fileDialogListView")
            tryVerify(() => list.count === 2, 3000)
            // The new folder's row, once the list has made it (the count comes first).
            let row = null
            tryVerify(() => {
                for (let i = 0; i < list.count && !row; ++i) {
                    const item = list.itemAtIndex(i)
                    if (item && item.fileName === "holiday.png")
                        row = item
                }
                return row !== null
            }, 3000, "the picked file is not listed")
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
            const account = Navigation.stack.get(0).tabScreen(2)
            verify(account !== null, "no account screen")
            const dialog = account.qrDialog
            dialog.address = address
            dialog.open()
            tryCompare(dialog, "opened", true)
            mouseClick(findChild(dialog, "savePngButton"))
            const impl = waitForDialog(findChild(dialog, "qrSaveDialog"), "AccountQrDialog.qml")
            compare(fileNameField(impl).text, address.substring(0, 8) + "_qr.png")
            // Moving to another folder keeps the name (goToFolder waits for it).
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
            tryVerify(() => viewer.fileDialog.opened, 20000)
            const save = findChild(viewer.fileDialog.contentItem, "saveAsButton")
            tryVerify(() => save.enabled, 20000)
            mouseClick(save)
            let impl = waitForDialog(viewer.saveDialog, "AttachmentViewer.qml")
            // The dialog offers the file's plain name.
            compare(fileNameField(impl).text, "tool.exe")
            goToFolder(impl, folder)
            typeFileName(impl, "kept.bin")
            clickAccept(impl)
            tryVerify(() => ChatFixture.exists(folder + "/kept.bin"), 3000)
            compare(ChatFixture.readFile(folder + "/kept.bin"), bytes)
            verify(notices[notices.length - 1].indexOf(Language.strings.attachment_saved) === 0)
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
            verify(chat.messageBar.text.indexOf(Language.strings.attachment_save_failed) === 0, chat.messageBar.text)
            verify(!ChatFixture.exists(folder + "/gone/lost.bin"))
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
        // The words as drawn: the contrast between the commonest colour of the text's box (what
        // is behind it) and the pixel farthest from it (the strokes).
        function drawnContrast(image, item) {
            const p = item.mapToItem(null, 0, 0)
            const x0 = Math.max(0, Math.floor(p.x)), x1 = Math.min(root.width - 1, Math.ceil(p.x + item.width))
            const y0 = Math.max(0, Math.floor(p.y)), y1 = Math.min(root.height - 1, Math.ceil(p.y + item.height))
            const counts = {}
            let background = null, most = 0
            for (let y = y0; y <= y1; ++y) {
                for (let x = x0; x <= x1; ++x) {
                    const c = image.pixel(x, y)
                    const key = c.toString()
                    counts[key] = (counts[key] || 0) + 1
                    if (counts[key] > most) { most = counts[key]; background = c }
                }
            }
            let best = 1
            for (let y = y0; y <= y1; ++y)
                for (let x = x0; x <= x1; ++x)
                    best = Math.max(best, contrast(image.pixel(x, y), background))
            return best
        }
        // Whether any of `item` shows through the clipping items around it.
        function unclipped(item) {
            const a = item.mapToItem(null, 0, 0)
            for (let p = item.parent; p; p = p.parent) {
                if (!p.clip)
                    continue
                const b = p.mapToItem(null, 0, 0)
                if (a.x + item.width <= b.x || a.x >= b.x + p.width || a.y + item.height <= b.y || a.y >= b.y + p.height)
                    return false
            }
            return true
        }
        // Every text of the dialog that shows, as a list of [text item, whether it is a button's].
        function texts(item, inButton, out) {
            // (A disabled control may be faint.)
            if (!item || !item.visible || item.opacity === 0 || item.enabled === false)
                return out
            const button = inButton || (item.flat !== undefined && item.checkable !== undefined)
            if (item.text !== undefined && typeof item.text === "string" && item.text.trim().length > 0
                && item.color !== undefined && item.contentWidth !== undefined && item.width > 0 && unclipped(item))
                out.push([item, button])
            for (let i = 0; i < item.children.length; ++i)
                texts(item.children[i], button, out)
            return out
        }

        // The dialogs read well in both themes and both languages: every word on them stands
        // out from what is behind it (4.5:1; 3:1 for the words of buttons, drawn in the
        // program's accent colour as everywhere else), the folders keep their case, the dialog's
        // own words follow the language, and saving says Save.
        function test_dialogLooks_data() {
            const rows = []
            for (const theme of [{ name: "light", mode: ThemeSetting.Light }, { name: "dark", mode: ThemeSetting.Dark }])
                for (const language of ["en", "zh"])
                    for (const dialog of ["open", "qr"])
                        rows.push({ tag: dialog + ", " + theme.name + ", " + language, mode: theme.mode,
                                    language: language, dialog: dialog, theme: theme.name })
            return rows
        }
        function test_dialogLooks(data) {
            const folder = ChatFixture.makeFolder("Looks " + data.tag.replace(/, /g, "-"))
            ChatFixture.writeFileIn(folder + "", "Holiday.png", ChatFixture.picture(20, 20, "#3F51B5"))
            ChatFixture.writeFileIn(folder, "notes.txt", ChatFixture.bytesOf("some words"))
            const before = { mode: ThemeSetting.themeMode, language: Language.locale }
            ThemeSetting.themeMode = data.mode
            Language.locale = data.language
            // The theme's colours follow a change over an animation, and a dialog takes them
            // when it opens: it is opened once they are the theme's own.
            tryVerify(() => {
                for (const name in AppTheme.current) {
                    const wanted = AppTheme.current[name]
                    if (wanted !== null && typeof wanted === "object" && wanted.hslHue !== undefined
                        && !Qt.colorEqual(AppTheme[name], wanted))
                        return false
                }
                return true
            }, 3000, "the theme's colours never settle")
            let impl = null
            let qr = null
            if (data.dialog === "open") {
                open(ChatFixture.addContact("", "Bee"))
                mouseClick(findChild(chat.inputBar, "attachButton"))
                impl = waitForDialog(findChild(chat, "openDialog"), "ChatScreen.qml")
            } else {
                qr = createTemporaryObject(qrComponent, root, { address: ChatFixture.addContact("B", "").addressText })
                qr.open()
                tryCompare(qr, "opened", true)
                mouseClick(findChild(qr, "savePngButton"))
                impl = waitForDialog(findChild(qr, "qrSaveDialog"), "AccountQrDialog.qml")
            }
            goToFolder(impl, folder)
            const list = findChild(impl.contentItem.parent, "fileDialogListView")
            // The new folder's rows, not the last folder's still on screen.
            const listed = () => {
                for (let i = 0; i < list.count; ++i) {
                    const row = list.itemAtIndex(i)
                    if (row && row.fileName === "Holiday.png")
                        return true
                }
                return false
            }
            tryVerify(() => list.count === (data.dialog === "qr" ? 1 : 2) && listed(), 3000)
            // A selected row, read as well as the others (attaching; saving keeps its own name).
            if (data.dialog === "open")
                list.currentIndex = 0
            // Opened, its entering transition over.
            tryVerify(() => impl.opened && impl.opacity === 1, 3000)
            const image = grabImage(Overlay.overlay)
            if (ChatFixture.ensureScreenshotDir())
                image.save(ChatFixture.screenshotDir + "/file_dialog_" + data.dialog + "_" + data.theme + "_" + data.language + ".png")

            const shown = texts(impl.contentItem.parent, false, [])
            verify(shown.length >= 6, "the dialog shows " + shown.length + " texts")
            const poor = []
            for (const [t, button] of shown) {
                const ratio = drawnContrast(image, t)
                if (ratio < (button ? 3 : 4.5))
                    poor.push(JSON.stringify(t.text) + " " + ratio.toFixed(2))
            }
            verify(poor.length === 0, "hard to read: " + poor.join(", "))
            // The dialog's own words follow the language: in Chinese, what is still in Latin letters
            // is a folder's or a file's name, the name offered, or the picture format.
            const filter = findItem(impl.contentItem.parent, it => it.displayText !== undefined && it.currentIndex !== undefined)
            verify(filter !== null, "the dialog has no filter")
            const names = folder.split("/").concat(["Holiday.png", "notes.txt"])
            if (data.dialog === "qr")
                names.push(fileNameField(impl).text)
            const latin = shown.map(([t]) => t.text).concat([filter.displayText])
                .filter(text => !names.includes(text) && /[A-Za-z]{2,}/.test(text.replace(/png/gi, "")))
            if (data.language === "zh")
                compare(latin, [])
            else
                verify(latin.includes("Filter"), JSON.stringify(latin))
            const box = findItem(impl.contentItem.parent.parent, it => typeof it.standardButton === "function")
            const accept = box.standardButton(Dialog.Open) || box.standardButton(Dialog.Save)
            compare(accept.text, data.dialog === "qr" ? I18n.tr("save") : I18n.tr("open"))
            const cancel = box.standardButton(Dialog.Cancel)
            // The buttons sit on the dialog itself, not on a block of another colour.
            const besideButtons = box.mapToItem(null, 2, box.height / 2)
            const dialogCorner = impl.background.mapToItem(null, 8, impl.background.height - 8)
            verify(Qt.colorEqual(image.pixel(besideButtons.x, besideButtons.y), image.pixel(dialogCorner.x, dialogCorner.y)),
                   "the buttons' box is " + image.pixel(besideButtons.x, besideButtons.y)
                   + " on a dialog of " + image.pixel(dialogCorner.x, dialogCorner.y))
            compare(cancel.text, data.language === "zh" ? "取消" : "Cancel")
            // A folder of the path keeps its case.
            const crumb = findItem(impl.header, it => it.text === folder.split("/").pop())
            verify(crumb !== null, "the folder bar does not show " + folder.split("/").pop())
            compare(crumb.font.capitalization, Font.MixedCase)

            mouseClick(cancel)
            tryVerify(() => !impl.visible, 3000)
            if (qr) {
                qr.close()
                tryVerify(() => !qr.visible, 3000)
            }
            ThemeSetting.themeMode = before.mode
            Language.locale = before.language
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
