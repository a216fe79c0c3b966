import QtQuick
import QtQuick.Controls.Material
import QtTest
import Ostrel
import OstrelChatTest

// Not a test: the benchmark of the chat's jumps that scripts/bench-e2e.sh runs (bench_chat_jumps,
// never run by ctest). A history of $OSTREL_BENCH_MESSAGES encrypted texts (default 10,000)
// against one of 100 as the baseline, in the same run: Ctrl+Home until the oldest message is on a
// painted frame, and a search match among the oldest messages from found to shown. Prints lines
// "bench: ..." with both times and their ratio.
Item {
    id: root
    width: 1000
    height: 720

    OstrelApp {}

    Component { id: chatPage; ChatScreen {} }

    TestCase {
        id: tc
        name: "ChatJumps"
        when: windowShown

        property var chat: null
        // Date.now() of the first frame swapped once `pending` held; 0 until then.
        property real shownAt: 0
        property var pending: null
        property real foundAt: 0

        Connections {
            target: root.Window.window
            function onFrameSwapped() {
                if (tc.pending !== null && tc.shownAt === 0 && tc.pending())
                    tc.shownAt = Date.now()
            }
        }

        function open(contact) {
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
            chat = Navigation.push(chatPage, { contact: contact })
            tryVerify(() => !Navigation.stack.busy)
            tryVerify(() => chat.provider !== null && !chat.provider.isLoading, 20000)
            tryVerify(() => chat.messageList.count > 0)
            wait(300) // the first page settles; not part of what is timed
        }
        function inView(item) {
            if (item === null)
                return false
            const at = item.mapToItem(chat.messageList, 0, 0)
            return at.y >= 0 && at.y + item.height <= chat.messageList.height
        }
        // ms from `start` to the first frame that shows `shown()`.
        function timed(start, shown) {
            shownAt = 0
            pending = shown
            const t0 = Date.now()
            start()
            tryVerify(() => shownAt > 0, 60000)
            pending = null
            return shownAt - t0
        }
        function history(messages, tag) {
            const contact = ChatFixture.addContact("", tag)
            const t = Date.now() - 100000000
            ChatFixture.addTexts(contact.address, t + 10 * 1000, messages - 4, "filler")
            // The match stands among the oldest: before the fillers.
            ChatFixture.addText(contact.address, t, 0, "the harbour at nine")
            ChatFixture.addTexts(contact.address, t + 1000, 3, "early")
            return contact
        }
        function measure(messages) {
            const contact = history(messages, "Bench " + messages)
            open(contact)
            const list = chat.messageList
            const jump = timed(() => keyClick(Qt.Key_Home, Qt.ControlModifier), () => {
                const item = list.itemAtIndex(list.count - 1)
                return !chat.provider.hasMoreBefore && item !== null && item.text === "the harbour at nine" && inView(item)
            })
            // Back to the newest, then find the match.
            chat._jumpToNewest()
            tryVerify(() => !chat.provider.hasMoreAfter && !chat.provider.isLoading, 20000)
            wait(300)
            foundAt = 0
            const found = () => { if (foundAt === 0 && chat.search.count > 0) foundAt = Date.now() }
            chat.search.countChanged.connect(found)
            shownAt = 0
            pending = () => {
                const row = chat.search.currentRow
                return row >= 0 && inView(list.itemAtIndex(row))
            }
            keySequence(StandardKey.Find)
            for (const c of "harbour")
                keyClick(c)
            keyClick(Qt.Key_Return)
            tryVerify(() => foundAt > 0 && shownAt > 0, 120000)
            pending = null
            chat.search.countChanged.disconnect(found)
            const reveal = shownAt - foundAt
            keyClick(Qt.Key_Escape)
            keyClick(Qt.Key_Escape)
            return { jump: jump, reveal: reveal, count: chat.messageCount }
        }

        function test_jumps() {
            const messages = Number(ChatFixture.environment("OSTREL_BENCH_MESSAGES") || "10000")
            const base = measure(100)
            const far = measure(messages)
            console.log(`bench: jump to the oldest (Ctrl+Home to the painted frame): ${far.jump} ms with ${messages} messages, ${base.jump} ms with 100 (baseline); ratio ${(far.jump / Math.max(1, base.jump)).toFixed(2)}; ${far.count} messages loaded`)
            console.log(`bench: search match among the oldest, found to shown: ${far.reveal} ms with ${messages} messages, ${base.reveal} ms with 100 (baseline); ratio ${(far.reveal / Math.max(1, base.reveal)).toFixed(2)}`)
            verify(far.jump > 0 && far.reveal >= 0)
        }
    }
}
