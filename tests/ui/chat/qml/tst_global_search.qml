import QtQuick
import QtQuick.Controls.Material
import QtTest
import Ostrel
import OstrelChatTest

// The search across all chats over the real index and cache: Ctrl+Shift+F focuses the contacts
// tab's field, typing lists the matches of every chat grouped by contact with the words marked,
// Up and Down step through them, Enter opens the chat with that match shown (its own search
// revealing it, older pages loaded for it), a click does the same, Escape empties the field.
Item {
    id: root
    width: 1000
    height: 720

    OstrelApp {}

    TestCase {
        id: tc
        name: "GlobalSearch"
        when: windowShown

        property var bea: null
        property var cyd: null

        function initTestCase() {
            // Addresses of their own: the other tests of this process write to the fixture accounts.
            bea = ChatFixture.addContact("", "Bea Harbourmaster")
            cyd = ChatFixture.addContact("", "Cyd")
            // Bea's oldest match is 60 rows back: beyond the chat's first page.
            for (let i = 0; i < 70; ++i) {
                const hit = i === 5 || i === 60
                ChatFixture.addText(bea.address, 1766300000000 - i * 60000, i % 2,
                                    hit ? "the lighthouse keeper, note " + i : "nothing here " + i)
            }
            ChatFixture.addText(cyd.address, 1766400000000, 0, "Lighthouse tours start at nine")
            ChatFixture.announceData()
        }
        function cleanup() {
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
        }
        function contacts() {
            return findChild(Navigation.stack.get(0), "contactsScreen")
        }
        function typeText(text) {
            for (const c of text)
                keyClick(c)
        }
        function indexed() {
            return GlobalSearch.indexingDone && GlobalSearch.total > 0 && GlobalSearch.indexed === GlobalSearch.total
        }
        // The chat page on top, opened for the contact (by its name) at the match `hit` (a row
        // of GlobalSearch), shown and marked.
        function chatAt(title, hit) {
            if (Navigation.depth !== 2 || Navigation.stack.busy)
                return false
            const chat = Navigation.stack.currentItem
            if (chat.provider === null || chat.provider.isLoading || chat.chatTitle !== title)
                return false
            const search = chat.search
            if (!chat.searchBar.open || search.running || search.currentRow < 0)
                return false
            const item = chat.messageList.itemAtIndex(search.currentRow)
            return item !== null && item.searchHit && item.text === hit.snippet && findChild(item, "searchMark") !== null
        }

        function test_typeStepAndOpen() {
            const s = contacts()
            keySequence("Ctrl+Shift+F")
            tryVerify(() => s.searchField.activeFocus)
            tryVerify(indexed, 60000)
            typeText("lighthouse")
            tryVerify(() => GlobalSearch.query === "lighthouse" && !GlobalSearch.running && GlobalSearch.count === 3, 10000)
            compare(GlobalSearch.contactCount, 2)
            verify(findChild(s, "messageSearchPane").visible)
            compare(findChild(s, "messageSearchStatus").text, "3 matches")
            verify(!findChild(s, "messageSearchProgress").visible)

            // Cyd's match is the newest: Cyd's group first, then Bea's two, newest first.
            const results = s.messageResults
            tryVerify(() => results.itemAtIndex(2) !== null)
            compare(findChild(results.itemAtIndex(0), "groupHeading").text, "Cyd")
            verify(findChild(results.itemAtIndex(0), "groupHeading").visible)
            compare(findChild(results.itemAtIndex(1), "groupHeading").text, "Bea Harbourmaster")
            verify(!findChild(results.itemAtIndex(2), "groupHeading").visible)
            compare(findChild(results.itemAtIndex(2), "resultText").text, "the lighthouse keeper, note 60")
            tryVerify(() => findChild(results.itemAtIndex(0), "searchMark") !== null
                      && findChild(results.itemAtIndex(0), "searchMark").width > 10)

            // The field keeps the focus while the arrows step.
            compare(results.currentIndex, 0)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(results.currentIndex, 2)
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Down)
            verify(s.searchField.activeFocus)
            const oldest = GlobalSearch.get(2)
            keyClick(Qt.Key_Return)
            tryVerify(() => chatAt("Bea Harbourmaster", oldest), 20000)
            compare(Navigation.stack.currentItem.search.query, "lighthouse")

            // Back: the matches are still listed; a click opens the other chat at its match.
            keyClick(Qt.Key_Escape) // the chat's search bar
            keyClick(Qt.Key_Escape) // the chat
            tryVerify(() => Navigation.depth === 1 && !Navigation.stack.busy)
            compare(GlobalSearch.count, 3)
            const newest = GlobalSearch.get(0)
            tryVerify(() => results.itemAtIndex(0) !== null)
            mouseClick(results.itemAtIndex(0))
            tryVerify(() => chatAt("Cyd", newest), 20000)
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)

            // Escape empties the field and the list.
            s.focusSearch()
            keyClick(Qt.Key_Escape)
            compare(s.searchField.text, "")
            verify(!findChild(s, "messageSearchPane").visible)
            tryCompare(GlobalSearch, "count", 0)
        }

        function test_noMatchSaysSo() {
            const s = contacts()
            s.focusSearch()
            tryVerify(indexed, 60000)
            typeText("zzzq")
            tryVerify(() => GlobalSearch.query === "zzzq" && !GlobalSearch.running, 10000)
            compare(GlobalSearch.count, 0)
            compare(findChild(s, "messageSearchStatus").text, "No messages found")
            // No contact matches either: that says so above the message matches, not over them.
            const empty = findChild(s, "emptyState")
            const pane = findChild(s, "messageSearchPane")
            verify(empty.visible && pane.visible)
            tryVerify(() => empty.mapToItem(s, 0, empty.height).y <= pane.mapToItem(s, 0, 0).y,
                      5000, "the empty contacts' words end above the message matches")
            keyClick(Qt.Key_Return) // nothing to open
            compare(Navigation.depth, 1)
            keyClick(Qt.Key_Escape)
        }
    }
}
