import QtQuick
import Ostrel

// The contacts tab's and the shared dialogs' steps of the screenshot tour: a list with unread
// badges and times (drawn from a stand-in list, as the tour has no ledger to count from), the
// empty state, the add dialog with its error, and the PIN, contact option and pay dialogs.
Item {
    id: steps

    readonly property var people: [
        { displayName: "Marigold Vance", addressText: "MRShBk5sW5uoda7H3WnArejiC7LBEDPCALWLNztWFoeShVk5",
          unreadCount: 3, avatarIndex: 2, lastTime: new Date(2026, 11, 20, 9, 41).getTime() },
        { displayName: "Basil", addressText: "MR2ww9XCW255t1bsxxjq83La7D6TncDs71maMV9ovgZruiTU",
          unreadCount: 0, avatarIndex: 3, lastTime: new Date(2026, 11, 19, 22, 5).getTime() },
        { displayName: "2ww9", addressText: "MTErnZ3a8S7pffTm6b6SWjSz3t145EfdbMdQFLRWNi9DZ5Ed",
          unreadCount: 128, avatarIndex: 6, lastTime: new Date(2026, 11, 18, 7, 30).getTime() },
        { displayName: "Rowan (office)", addressText: "MNZTymXSsspfaa58uRvxZbMofpjbyHemwQ29tEgzaZZREFkb",
          unreadCount: 1, avatarIndex: 0, lastTime: new Date(2026, 10, 2, 14, 12).getTime() },
        { displayName: "Juniper", addressText: "MR34t9Y2mouWqRKGsTS58eJ6FwoddCn2SFe5PT33DWsH5T6g",
          unreadCount: 0, avatarIndex: 1, lastTime: 0 },
        { displayName: "Hazel Okafor", addressText: "MMzoqeedNoCSrbftmjZxJrpEPJgQGszTosxjfExRyDswRLD4",
          unreadCount: 0, avatarIndex: 7, lastTime: new Date(2026, 8, 30, 18, 0).getTime() }
    ]

    ListModel {
        id: rows
        property string searchQuery
        function setSearchQuery(text) { searchQuery = text }
        function addContact(account, tag) { return "wrong_account" }
    }
    ListModel {
        id: none
        property string searchQuery
        function setSearchQuery(text) { searchQuery = text }
        function addContact(account, tag) { return "wrong_account" }
    }

    // The search across all chats while indexing is still on its way.
    ListModel {
        id: messageHits
        property string query: "lighthouse"
        property bool running: false
        property bool available: true
        property int contactCount: 2
        property double indexed: 12400
        property double total: 18800
        property bool indexingDone: false
        function find(text) { query = text.trim() }
        function refreshIndex() {}
        function matchRanges(text) {
            const ranges = []
            const lower = text.toLowerCase()
            for (let at = lower.indexOf(query); query !== "" && at >= 0; at = lower.indexOf(query, at + query.length))
                ranges.push(at, query.length)
            return ranges
        }
    }
    readonly property var hits: [
        { contactName: "Marigold Vance", snippet: "Meet me at the Lighthouse at six, the one past the harbour",
          stamp: new Date(2026, 11, 20, 9, 12).getTime(), firstOfContact: true, contactHits: 2, isAttachment: false },
        { contactName: "Marigold Vance", snippet: "lighthouse_sketch.png",
          stamp: new Date(2026, 11, 18, 16, 40).getTime(), firstOfContact: false, contactHits: 2, isAttachment: true },
        { contactName: "Basil", snippet: "The old lighthouse keeper says hello",
          stamp: new Date(2026, 10, 30, 11, 5).getTime(), firstOfContact: true, contactHits: 1, isAttachment: false }
    ]

    ContactOptionDialog { id: option }
    PayDialog { id: pay }

    // Each step gets the main screen's contacts tab (objectName "contactsScreen").
    // Back to the real list with every dialog closed.
    function reset(s) {
        s.messageSearch = GlobalSearch
        s.searchField.text = ""
        s.provider = ContactsProvider
        s.addContactDialog.close()
        s.groupDialog.close()
        option.close()
        pay.close()
    }
    function showRows(s) {
        rows.clear()
        for (const p of people)
            rows.append(p)
        s.provider = rows
    }
    function showEmpty(s) { s.provider = none }
    function showMessageSearch(s) {
        rows.clear()
        rows.append(people[0])
        s.provider = rows
        messageHits.clear()
        for (const h of hits)
            messageHits.append(h)
        s.messageSearch = messageHits
        s.searchField.text = "lighthouse"
    }
    function showAddError(s) {
        s.provider = none
        s._showAddContactDialog()
        s.addContactDialog.accountField.text = "MRShBk5sW5uoda7H3WnArejiC7LBEDPCALWLNztWFoeShVk"
        s.addContactDialog.tagField.text = "Marigold"
        s.addContactDialog.confirmRequested()
    }
    function showGroup(s) {
        showRows(s)
        s._showGroupDialog()
    }
    function showOption(s) {
        showRows(s)
        option.show({ tag: "Marigold Vance", notifyText: "", importance: 7, icon: 2 })
    }
    function showPay(s, withError) {
        showRows(s)
        pay.show(5020000000, "Marigold Vance")
        if (withError) {
            pay.amountField.text = "5.01"
            pay.countField.text = "2"
            pay.confirmRequested()
        }
    }
}
