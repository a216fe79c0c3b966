import QtQuick
import QtQuick.Controls.Material
import QtTest
import Ostrel
import OstrelChatTest

// Searching in the chat page over a real provider and search: Ctrl+F or the title bar's button
// opens the bar, typing finds, Enter / Shift+Enter, F3 / Shift+F3 and the bar's buttons step, the
// match is outlined and in view (the chat jumps to the messages around it), Escape stops a running search, then
// closes the bar, then leaves the chat.
Item {
    id: root
    width: 1000
    height: 720

    OstrelApp {}

    Component { id: chatPage; ChatScreen {} }

    TestCase {
        id: tc
        name: "ChatSearch"
        when: windowShown

        property var chat: null
        property var talk: null
        property var history: null
        property var farBack: null

        function initTestCase() {
            // 80 messages: the first page holds 30, so the oldest matches are loaded for the search.
            talk = ChatFixture.addContact("", "Searcher")
            for (let i = 0; i < 80; ++i) {
                const hit = i === 2 || i === 40 || i === 77
                ChatFixture.addText(talk.address, 1766200000000 + i * 60000, i % 2,
                                    hit ? "we meet at the Harbour, number " + i : "filler line " + i)
            }
            history = ChatFixture.addContact("", "Long history")
            for (let j = 0; j < 250; ++j)
                ChatFixture.addText(history.address, 1766000000000 + j * 1000, 0, "entry " + j)
            // One match among 1,500 messages, the fourth oldest.
            farBack = ChatFixture.addContact("", "Far back")
            for (let k = 0; k < 1500; ++k) {
                if (k === 3)
                    ChatFixture.addText(farBack.address, 1765000000000 + k * 1000, 0, "the number we agreed")
                else
                    ChatFixture.addNote(farBack.address, 1765000000000 + k * 1000, k % 2, "note " + k)
            }
        }
        function open(contact) {
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
            chat = Navigation.push(chatPage, { contact: contact })
            tryVerify(() => !Navigation.stack.busy)
            tryVerify(() => chat.provider !== null && !chat.provider.isLoading, 5000)
            return chat
        }
        function cleanup() {
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
            chat = null
        }
        function typeText(text) {
            for (const c of text)
                keyClick(c)
        }
        function status() {
            return findChild(chat.searchBar, "searchStatus").text
        }
        // The match's bubble is outlined, its words are marked and it lies inside the list.
        function matchShown(number) {
            const search = chat.search
            if (search.running || search.current !== number - 1 || search.currentRow < 0)
                return false
            const list = chat.messageList
            const item = list.itemAtIndex(search.currentRow)
            if (!item || !item.searchHit || item.text.indexOf("number") < 0)
                return false
            const at = item.mapToItem(list, 0, 0)
            return at.y >= 0 && at.y + item.height <= list.height
                && findChild(item, "searchOutline").visible && findChild(item, "searchMark") !== null
                && findChild(item, "searchMark").width > 10
        }

        function test_keyboard() {
            open(talk)
            keySequence(StandardKey.Find)
            verify(chat.searchBar.open)
            tryVerify(() => chat.searchBar.field.activeFocus)
            typeText("harbour")
            tryVerify(() => matchShown(1), 10000)
            compare(status(), "1 of 3")
            keyClick(Qt.Key_Return)
            tryVerify(() => matchShown(2), 10000) // loaded beyond the first page
            compare(status(), "2 of 3")
            keyClick(Qt.Key_F3)
            tryVerify(() => matchShown(3), 10000)
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            tryVerify(() => matchShown(2))
            keyClick(Qt.Key_F3, Qt.ShiftModifier)
            tryVerify(() => matchShown(1))
            compare(status(), "1 of 3")

            // Escape closes the bar and forgets the search; the next one leaves the chat.
            const shown = chat.messageList.itemAtIndex(chat.search.currentRow)
            keyClick(Qt.Key_Escape)
            verify(!chat.searchBar.open)
            compare(chat.search.count, 0)
            compare(chat.search.query, "")
            verify(Navigation.depth === 2)
            tryVerify(() => chat.inputBar.field.activeFocus)
            verify(!shown.searchHit)
            verify(!findChild(shown, "searchOutline").visible)
            keyClick(Qt.Key_Escape)
            tryVerify(() => Navigation.depth === 1 && !Navigation.stack.busy)
            chat = null
        }

        function test_mouse() {
            open(talk)
            mouseClick(findChild(chat, "searchButton"))
            verify(chat.searchBar.open)
            tryVerify(() => chat.searchBar.field.activeFocus)
            typeText("number 4")
            tryVerify(() => matchShown(1), 10000)
            compare(status(), "1 of 1")
            typeText("0") // "number 40": still the same one
            tryVerify(() => chat.search.query === "number 40" && matchShown(1), 10000)
            chat.searchBar.field.selectAll()
            typeText("harbour")
            tryVerify(() => chat.search.count === 3 && matchShown(1), 10000)
            mouseClick(findChild(chat.searchBar, "searchOlderButton"))
            tryVerify(() => matchShown(2), 10000)
            verify(chat.searchBar.field.activeFocus) // the click left the focus in the field
            mouseClick(findChild(chat.searchBar, "searchOlderButton"))
            tryVerify(() => matchShown(3), 10000)
            mouseClick(findChild(chat.searchBar, "searchNewerButton"))
            tryVerify(() => matchShown(2))
            mouseClick(findChild(chat.searchBar, "searchCloseButton"))
            verify(!chat.searchBar.open)
            compare(chat.search.count, 0)
            verify(Navigation.depth === 2)
        }

        // A match far back is shown with the messages around it, not after every page in between
        // was loaded; the jump button then brings back the newest page.
        function test_matchFarBack() {
            open(farBack)
            keySequence(StandardKey.Find)
            typeText("agreed")
            keyClick(Qt.Key_Return)
            tryVerify(() => matchShown(1), 20000)
            verify(chat.messageCount < 100, chat.messageCount)
            verify(chat.provider.hasMoreAfter)
            verify(chat.jumpButton.visible)
            keyClick(Qt.Key_Escape)
            verify(!chat.searchBar.open)
            mouseClick(chat.jumpButton)
            tryVerify(() => !chat.provider.hasMoreAfter && !chat.provider.isLoading)
            tryVerify(() => {
                const newest = chat.messageList.itemAtIndex(0)
                return newest !== null && newest.text === "note 1499" && !chat.jumpButton.visible
            }, 5000)
        }

        function test_nothingFound() {
            open(talk)
            keySequence(StandardKey.Find)
            typeText("zebra")
            tryVerify(() => chat.search.query === "zebra" && !chat.search.running, 10000)
            compare(status(), "No results")
            verify(!findChild(chat.searchBar, "searchNewerButton").enabled)
        }

        // A long history searched by one worker: progress shows, and the stop button or Escape
        // stops it, keeping what was found; the bar stays open until the next Escape.
        function test_stop_data() {
            return [ { tag: "stop button", key: false }, { tag: "escape", key: true } ]
        }
        function test_stop(data) {
            open(history)
            chat.search.workerCount = 1
            keySequence(StandardKey.Find)
            typeText("entry")
            keyClick(Qt.Key_Return) // searches at once, without waiting for the pause in typing
            tryVerify(() => chat.search.count > 0, 10000)
            verify(chat.search.running)
            const progress = findChild(chat.searchBar, "searchProgress")
            verify(progress.visible)
            verify(/^Searching… \d+ %$/.test(progress.text), progress.text)
            const stop = findChild(chat.searchBar, "searchStopButton")
            verify(stop.visible)
            if (data.key)
                keyClick(Qt.Key_Escape)
            else
                mouseClick(stop)
            verify(!chat.search.running)
            verify(!chat.search.complete)
            verify(chat.searchBar.open)
            verify(!progress.visible)
            const found = chat.search.count
            verify(found < 250)
            // A pause, not a wait: a stopped search must find nothing more meanwhile.
            wait(200)
            compare(chat.search.count, found)
            compare(status(), "1 of " + found)
            keyClick(Qt.Key_Escape)
            verify(!chat.searchBar.open)
            verify(Navigation.depth === 2)
        }
    }
}
