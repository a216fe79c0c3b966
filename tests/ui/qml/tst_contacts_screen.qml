import QtQuick
import QtQuick.Controls
import QtTest
import Ostrel
import OstrelTest

// The contacts tab over the real ContactsProvider and database: empty state, adding (and refusing)
// contacts, search, switching the group, opening a chat; rows drawn from a stand-in list for the
// cases the database cannot be put into from here (unread counts, times); the avatar's index rule.
// Every test works in a group of its own, so the contacts it adds do not meet other tests.
TestCase {
    id: tc
    name: "ContactsScreen"
    when: windowShown
    visible: true
    width: 900
    height: 700

    // Valid address texts (version 0xCC, CRC-16, 32 bytes) and broken ones.
    readonly property var addresses: [
        "MRShBk5sW5uoda7H3WnArejiC7LBEDPCALWLNztWFoeShVk5",
        "MR2ww9XCW255t1bsxxjq83La7D6TncDs71maMV9ovgZruiTU",
        "MTErnZ3a8S7pffTm6b6SWjSz3t145EfdbMdQFLRWNi9DZ5Ed"
    ]
    readonly property string address31: "5dV4kxjBHy7wzkjjp1Q8XgMeZ4exurEyoq2WAaHJNm3LHjm"
    readonly property string address33: "2Z1rUmc4xtKyvpwpJiCbDE6HeGMat5NYtGFoVbHkzNmb4mk4bA"
    readonly property string badChecksum: "MRShBk5sW5uomQmbHjYZDokcQjqzZXMty2FQH4Pd9PSfha8h"

    Component { id: screenComponent; ContactsScreen { width: 900; height: 700 } }
    Component { id: stackComponent; StackView { anchors.fill: parent } }
    Component { id: chatStandIn; ContactsChatStandIn {} }
    Component {
        id: spyComponent
        SignalSpy {}
    }
    // Rows as the provider gives them, for drawing checks.
    Component {
        id: standInComponent
        ListModel {
            property string searchQuery
            function setSearchQuery(text) { searchQuery = text }
            function addContact(account, tag) { return "wrong_account" }
        }
    }

    property var saved: ({})
    property var stack: null
    property int nextGroup: 9100

    function initTestCase() {
        saved = { locale: Language.locale, group: ContactGroups.groupId, stack: Navigation.stack }
    }
    function cleanupTestCase() {
        Language.locale = saved.locale
        ContactGroups.groupId = saved.group
        Navigation.stack = saved.stack
        ContactsProvider.setSearchQuery("")
    }
    function init() {
        Language.locale = "en"
        ContactsProvider.setSearchQuery("")
        ContactGroups.groupId = ++nextGroup
        ContactsProvider.loadContacts()
        stack = createTemporaryObject(stackComponent, tc)
        Navigation.stack = stack
    }

    function makeScreen(properties) {
        const s = createTemporaryObject(screenComponent, tc, properties || {})
        verify(s !== null)
        return s
    }
    // Spies on singletons stay connected after the spy is gone unless their target is cleared.
    property var spies: []
    function spyOn(target, signalName) {
        const spy = createTemporaryObject(spyComponent, tc, { target: target, signalName: signalName })
        spies.push(spy)
        return spy
    }
    function cleanup() {
        for (const spy of spies)
            spy.target = null
        spies = []
    }
    // A list view takes row changes in at its next layout (a frame, for a user); key presses and
    // lookups of rows right after a change need it now. A reset used to rebuild at once.
    function layOut(s) {
        findChild(s, "contactsList").forceLayout()
    }
    function inDialog(dialog, name) {
        const item = findChild(dialog.contentItem, name)
        verify(item !== null, name)
        return item
    }
    function openAddDialog(s) {
        mouseClick(findChild(s, "addFab"))
        tryVerify(() => s.addContactDialog.opened)
        verify(s.addContactDialog.accountField.activeFocus)
        return s.addContactDialog
    }
    function typeText(text) {
        for (const ch of text)
            keyClick(ch)
    }

    function test_emptyGroupShowsEmptyState() {
        const s = makeScreen()
        compare(ContactsProvider.count, 0)
        verify(findChild(s, "emptyState").visible)
        verify(!findChild(s, "contactsList").visible)
        compare(findChild(s, "emptyText").text, "No contacts in Group " + ContactGroups.groupId)
        compare(findChild(s, "groupButton").text, "G" + ContactGroups.groupId)
        mouseClick(findChild(s, "emptyAddButton"))
        tryVerify(() => s.addContactDialog.opened)
        compare(inDialog(s.addContactDialog, "dialogTitle").text, "Add Contact")
    }

    function test_addRefusesBadAccounts_data() {
        return [
            { tag: "not Base58", account: "hello world" },
            { tag: "31 bytes", account: address31 },
            { tag: "33 bytes", account: address33 },
            { tag: "bad checksum", account: badChecksum },
            { tag: "empty", account: "" }
        ]
    }
    function test_addRefusesBadAccounts(data) {
        const s = makeScreen()
        const dialog = openAddDialog(s)
        dialog.accountField.text = data.account
        dialog.tagField.text = "Remark"
        mouseClick(inDialog(dialog, "confirmButton"))
        // A pause, not a wait: a refused account must keep the dialog open.
        wait(50)
        verify(dialog.visible)
        const errorLine = inDialog(dialog, "errorLine")
        verify(errorLine.visible)
        compare(errorLine.text, "Wrong Account")
        compare(dialog.accountField.text, data.account)
        compare(dialog.tagField.text, "Remark")
        compare(ContactsProvider.count, 0)
        // The error stays until the dialog closes, and is gone when it opens again.
        keyClick(Qt.Key_Escape)
        tryVerify(() => !dialog.visible)
        compare(ContactsProvider.count, 0)
        openAddDialog(s)
        verify(!inDialog(dialog, "errorLine").visible)
        compare(dialog.accountField.text, "")
    }

    // A store that fails: the dialog stays open with both fields and says why.
    Component {
        id: failingComponent
        ListModel {
            property string searchQuery
            property int calls: 0
            function setSearchQuery(text) { searchQuery = text }
            function addContact(account, tag) { ++calls; return "Could not add the contact: disk I/O error" }
        }
    }
    function test_storeFailureKeepsDialog() {
        const failing = createTemporaryObject(failingComponent, tc)
        const s = makeScreen({ provider: failing })
        const dialog = openAddDialog(s)
        dialog.accountField.text = addresses[0]
        dialog.tagField.text = "Ivy"
        keyClick(Qt.Key_Return)
        compare(failing.calls, 1)
        // A pause, not a wait: a failed add must keep the dialog open.
        wait(50)
        verify(dialog.visible)
        compare(inDialog(dialog, "errorLine").text, "Could not add the contact: disk I/O error")
        compare(dialog.accountField.text, addresses[0])
        compare(dialog.tagField.text, "Ivy")
    }

    function test_wrongAccountInChinese() {
        Language.locale = "zh"
        const s = makeScreen()
        const dialog = openAddDialog(s)
        typeText("x")
        keyClick(Qt.Key_Return)
        compare(inDialog(dialog, "errorLine").text, Language.tr("wrong_account"))
        verify(inDialog(dialog, "errorLine").text !== "Wrong Account")
    }

    function test_addContact_data() {
        return [
            { tag: "trimmed address and remark", account: "  " + addresses[0] + "  ", remark: "  Alice ",
              name: "Alice" },
            { tag: "no remark takes 4 characters", account: addresses[1], remark: "", name: addresses[1].substring(2, 6) },
            { tag: "blank remark counts as none", account: addresses[2], remark: "    ",
              name: addresses[2].substring(2, 6) }
        ]
    }
    function test_addContact(data) {
        const s = makeScreen()
        const before = Qt.formatDateTime(new Date(), "MM-dd HH:mm")
        const dialog = openAddDialog(s)
        typeText(data.account)
        keyClick(Qt.Key_Tab)
        verify(dialog.tagField.activeFocus)
        typeText(data.remark)
        const addedFrom = Qt.formatDateTime(new Date(), "MM-dd HH:mm")
        keyClick(Qt.Key_Return)
        tryVerify(() => !dialog.visible)
        tryCompare(ContactsProvider, "count", 1)
        layOut(s)
        verify(findChild(s, "contactsList").visible)
        verify(!findChild(s, "emptyState").visible)
        const row = findChild(s, "contactRow0")
        verify(row !== null)
        compare(findChild(row, "title").text, data.name)
        compare(findChild(row, "address").text, data.account.trim())
        // Added just now: the time shows, no unread badge.
        verify(findChild(row, "time").visible)
        // The minute may turn while the contact is added.
        const shown = findChild(row, "time").text
        verify(shown === addedFrom || shown === Qt.formatDateTime(new Date(), "MM-dd HH:mm"), shown)
        verify(!findChild(row, "unreadBadge").visible)
    }

    function test_searchWithoutMatchShowsEmptyState() {
        const s = makeScreen()
        verify(ContactsProvider.addContact(addresses[0], "Marigold") === "")
        verify(ContactsProvider.addContact(addresses[1], "Basil") === "")
        tryCompare(ContactsProvider, "count", 2)
        layOut(s)
        const search = findChild(s, "searchField")
        mouseClick(search)
        typeText("RIGO")
        compare(ContactsProvider.searchQuery, "RIGO")
        tryCompare(ContactsProvider.searchResults, "count", 1)
        layOut(s)
        compare(findChild(findChild(s, "contactRow0"), "title").text, "Marigold")
        typeText("zzz")
        tryCompare(ContactsProvider.searchResults, "count", 0)
        layOut(s)
        compare(ContactsProvider.count, 2) // the search hides rows from the list only
        verify(findChild(s, "emptyState").visible)
        // The search found nobody: the group is not empty, and the text does not say it is.
        compare(findChild(s, "emptyText").text.replace(/[\u2066-\u2069]/g, ""), "No contact matches \u201CRIGOzzz\u201D")
        mouseClick(findChild(s, "emptyAddButton"))
        tryVerify(() => s.addContactDialog.opened)
        keyClick(Qt.Key_Escape)
        // The search text lives in the provider: a new screen starts with it.
        const again = makeScreen()
        compare(findChild(again, "searchField").text, "RIGOzzz")
        verify(findChild(again, "emptyState").visible)
    }

    // The search field's clear button (and Escape in the field) empty the search, and the
    // field keeps the focus for the next search.
    function test_searchClears_data() {
        return [{ tag: "clear button", key: 0 }, { tag: "Escape", key: Qt.Key_Escape }]
    }
    function test_searchClears(data) {
        const s = makeScreen()
        verify(ContactsProvider.addContact(addresses[0], "Marigold") === "")
        verify(ContactsProvider.addContact(addresses[1], "Basil") === "")
        tryCompare(ContactsProvider, "count", 2)
        layOut(s)
        const search = findChild(s, "searchField")
        const clear = findChild(search, "clearButton")
        verify(clear !== null)
        verify(!clear.visible, "nothing to clear yet")
        mouseClick(search)
        typeText("basil")
        tryCompare(ContactsProvider.searchResults, "count", 1)
        layOut(s)
        verify(clear.visible)
        compare(clear.Accessible.name, Language.tr("clear_search"))
        if (data.key)
            keyClick(data.key)
        else
            mouseClick(clear)
        compare(search.text, "")
        compare(ContactsProvider.searchQuery, "")
        tryCompare(ContactsProvider.searchResults, "count", 2)
        layOut(s)
        verify(search.activeFocus)
        verify(!clear.visible)
    }

    function test_groupButton_data() {
        return [
            { tag: "number entered", typed: "7", group: 7, notice: "Changed to group: 7" },
            { tag: "empty selects group 0", typed: "", clear: true, group: 0, notice: "Changed to group: 0" },
            { tag: "cancelled", typed: "5", cancel: true }
        ]
    }
    function test_groupButton(data) {
        const before = ContactGroups.groupId
        const s = makeScreen()
        const notices = spyOn(Notices, "requested")
        mouseClick(findChild(s, "groupButton"))
        const pin = s.groupDialog
        tryVerify(() => pin.opened)
        compare(inDialog(pin, "dialogTitle").text, "Change group")
        compare(inDialog(pin, "dialogPrompt").text,
                "Please enter any number to switch to the corresponding group. If blank, it corresponds to default 0.")
        compare(pin.field.text, String(before))
        pin.field.text = ""
        typeText(data.typed)
        keyClick(data.cancel ? Qt.Key_Escape : Qt.Key_Return)
        tryVerify(() => !pin.visible)
        if (data.cancel) {
            compare(ContactGroups.groupId, before)
            compare(notices.count, 0)
            return
        }
        compare(ContactGroups.groupId, data.group)
        compare(findChild(s, "groupButton").text, "G" + data.group)
        compare(notices.count, 1)
        compare(notices.signalArguments[0][0], data.notice)
        compare(notices.signalArguments[0][1], Notices.shortMs)
    }

    function test_groupSwitchShowsThatGroupsContacts() {
        const mine = ContactGroups.groupId
        const s = makeScreen()
        verify(ContactsProvider.addContact(addresses[2], "Rowan") === "")
        tryCompare(ContactsProvider, "count", 1)
        layOut(s)
        ContactGroups.groupId = ++nextGroup
        tryCompare(ContactsProvider, "count", 0)
        layOut(s)
        verify(findChild(s, "emptyState").visible)
        ContactGroups.groupId = mine
        tryCompare(ContactsProvider, "count", 1)
        layOut(s)
        compare(findChild(findChild(s, "contactRow0"), "title").text, "Rowan")
    }

    function test_rowOpensChatAndRefreshesGroupTimer() {
        const s = makeScreen({ chatPage: chatStandIn })
        verify(ContactsProvider.addContact(addresses[0], "Hazel") === "")
        tryCompare(ContactsProvider, "count", 1)
        layOut(s)
        const before = TestSupport.lastActivityTime()
        // A pause so that the clock moves on: the click's activity time is later than `before`.
        wait(5)
        mouseClick(findChild(s, "contactRow0"))
        tryCompare(stack, "depth", 1)
        verify(TestSupport.lastActivityTime() > before)
        const page = stack.currentItem
        compare(page.objectName, "chatStandIn")
        compare(page.contact.displayName, "Hazel")
        compare(page.contact.addressText, addresses[0])
        compare(page.contact.tag, "Hazel")
    }

    // A keyboard user reaches the list with Tab, picks a row with the arrows and opens its chat.
    function test_keyboardOpensChat_data() {
        return [
            { tag: "Return", key: Qt.Key_Return },
            { tag: "keypad Enter", key: Qt.Key_Enter },
            { tag: "Space", key: Qt.Key_Space }
        ]
    }
    function test_keyboardOpensChat(data) {
        const s = makeScreen({ chatPage: chatStandIn })
        for (const [i, name] of ["Aster", "Birch", "Cedar"].entries())
            verify(ContactsProvider.addContact(addresses[i], name) === "")
        tryCompare(ContactsProvider, "count", 3)
        layOut(s)
        const list = findChild(s, "contactsList")
        findChild(s, "searchField").forceActiveFocus(Qt.TabFocusReason)
        for (let i = 0; i < 4 && !list.activeFocus; ++i)
            keyClick(Qt.Key_Tab)
        verify(list.activeFocus, "Tab reaches the contacts")
        // Rows added after the list had a current row may have come in above it, so the current
        // row can be any of the three: two steps up reach the top from each.
        verify(list.currentIndex >= 0)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Up)
        compare(list.currentIndex, 0)
        keyClick(Qt.Key_Down)
        compare(list.currentIndex, 1)
        keyClick(Qt.Key_Up)
        compare(list.currentIndex, 0)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        compare(list.currentIndex, 2)
        const wanted = findChild(list.currentItem, "title").text
        keyClick(data.key)
        tryCompare(stack, "depth", 1)
        compare(stack.currentItem.contact.displayName, wanted)
    }

    // The current row shows the focus only while the list has it.
    function test_currentRowShowsFocus() {
        const s = makeScreen()
        verify(ContactsProvider.addContact(addresses[0], "Aster") === "")
        tryCompare(ContactsProvider, "count", 1)
        layOut(s)
        const list = findChild(s, "contactsList")
        const row = findChild(s, "contactRow0")
        const ringShown = () => findChild(row, "focusRing").visible
        verify(!ringShown())
        list.forceActiveFocus(Qt.TabFocusReason)
        verify(ringShown())
        findChild(s, "searchField").forceActiveFocus()
        verify(!ringShown())
    }

    function test_rowsDrawn_data() {
        const t = new Date(2026, 2, 7, 9, 5).getTime()
        return [
            { tag: "unread and time", unread: 3, lastTime: t, badge: "3", time: "03-07 09:05" },
            { tag: "no unread, no time", unread: 0, lastTime: 0 },
            { tag: "time of 1 ms shows", unread: 120, lastTime: 1, badge: "120",
              time: Qt.formatDateTime(new Date(1), "MM-dd HH:mm") }
        ]
    }
    function test_rowsDrawn(data) {
        const model = createTemporaryObject(standInComponent, tc)
        model.append({ displayName: "Juniper", addressText: addresses[1], unreadCount: data.unread,
                       avatarIndex: 5, lastTime: data.lastTime })
        const s = makeScreen({ provider: model })
        const row = findChild(s, "contactRow0")
        verify(row !== null)
        compare(findChild(row, "title").text, "Juniper")
        compare(findChild(row, "avatar").shownIndex, 5)
        compare(findChild(row, "unreadBadge").visible, data.badge !== undefined)
        compare(findChild(row, "time").visible, data.time !== undefined)
        if (data.badge !== undefined)
            compare(findChild(row, "unreadBadge").children[0].text, data.badge)
        if (data.time !== undefined)
            compare(findChild(row, "time").text, data.time)
    }

    Component { id: avatarComponent; AvatarWidget {} }
    function test_avatarIndex_data() {
        return [
            { tag: "0", index: 0, shown: 0 },
            { tag: "15", index: 15, shown: 15 },
            { tag: "16 shows avatar0", index: 16, shown: 0 },
            { tag: "-1 shows avatar0", index: -1, shown: 0 },
            { tag: "7", index: 7, shown: 7 }
        ]
    }
    function test_avatarIndex(data) {
        const a = createTemporaryObject(avatarComponent, tc, { index: data.index, size: 40, radius: 8 })
        compare(a.shownIndex, data.shown)
        const picture = findChild(a, "avatarPicture")
        compare(String(picture.source), "qrc:/qt/qml/Ostrel/assets/avatars/avatar" + data.shown + ".png")
        tryVerify(() => a.pictureShown)
        verify(!findChild(a, "avatarFallback").visible)
        compare(a.width, 40)
        compare(a.height, 40)
    }

    function test_avatarFallsBackWhenPictureMissing() {
        ignoreWarning(new RegExp("Cannot open: qrc:/no/such/avatar3\\.png"))
        const a = createTemporaryObject(avatarComponent, tc, { index: 3, size: 50, radius: 10,
                                                               assetBase: "qrc:/no/such/avatar" })
        tryVerify(() => findChild(a, "avatarPicture").status === Image.Error)
        verify(!a.pictureShown)
        const fallback = findChild(a, "avatarFallback")
        verify(fallback.visible)
        compare(fallback.radius, 10)
        compare(fallback.width, 50)
        compare(findChild(a, "avatarFallbackIcon").size, 30)
    }

    // A remark is shown as typed, never as markup, and stays isolated where it is joined with
    // other text, so a right-to-left override in it cannot reorder that text.
    function test_remarkShownAsItsOwnText() {
        const s = makeScreen()
        verify(ContactsProvider.addContact(addresses[0], "<b>\u202Eevil</b>") === "")
        tryCompare(ContactsProvider, "count", 1)
        layOut(s)
        const row = findChild(s, "contactRow0")
        const title = findChild(row, "title")
        compare(title.text, "<b>\u202Eevil</b>")
        compare(title.textFormat, Text.PlainText)
        compare(row.Accessible.name, "\u2068<b>\u202Eevil</b>\u2069")
    }

    function test_iconButtonsNamed() {
        const s = makeScreen()
        const fab = findChild(s, "addFab")
        compare(fab.Accessible.name, "Add Contact")
        compare(fab.ToolTip.text, "Add Contact")
        verify(findChild(s, "groupButton").Accessible.name.length > 0)
    }
}
