import QtQuick
import QtTest
import OstrelAudit
import Ostrel
import OstrelChatTest

// The conversation as a screen reader reads it, through the accessibility bus of the process's
// own session: each message says who wrote it, when and what, oldest first as they were written;
// a message that arrives is announced; a send cut off by a lost connection says it waits for it.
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

    QtObject {
        id: client
        property string statusName: "connected"
        property double currentFloor: 1024
        property double floorTime: 0
        property double balance: 12840000000
        property double payableBalance: 12340000000
        property double announcedFloor: 1024
    }

    Component { id: chatPage; ChatScreen {} }

    TestCase {
        name: "ChatScreenReader"
        when: windowShown

        property var contact: null
        property var chat: null

        function at(h, m) { return new Date(2026, 11, 20, h, m, 0).getTime() }
        function time(h, m) { return Qt.formatDateTime(new Date(at(h, m)), "MM-dd HH:mm:ss") }

        function initTestCase() {
            tryVerify(() => AccessibilityAudit.isActive(), 20000, "the screen reader session never came up")
            Language.locale = "en"
            contact = ChatFixture.addContact("", "Alice")
            const a = contact.address
            ChatFixture.addText(a, at(10, 40), 0, "first")
            ChatFixture.addText(a, at(10, 41), 1, "second")
            ChatFixture.addText(a, at(10, 42), 0, "third")
        }
        function cleanup() {
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
        }
        function open(who) {
            chat = Navigation.push(chatPage, { contact: who || contact })
            tryVerify(() => !Navigation.stack.busy)
            chat.client = client
            tryVerify(() => !chat.provider.isLoading && chat.messageCount >= 1, 5000)
        }
        function entries() {
            // Directional isolates around the name and the text keep the words in their order.
            return AccessibilityAudit.entryNames(chat.messageList).map(n => n.replace(/[\u2066-\u2069]/g, ""))
        }

        function test_messagesReadWithSenderTimeInOrder() {
            open()
            tryCompare(chat, "messageCount", 3)
            compare(AccessibilityAudit.describe(chat), "PageTab: " + chat.chatTitle)
            const expected = ["From Alice, " + time(10, 40) + ": first",
                              "You, " + time(10, 41) + ": second",
                              "From Alice, " + time(10, 42) + ": third"]
            tryVerify(() => entries().length === 3)
            compare(entries(), expected)
            compare(AccessibilityAudit.unnamedControls(chat), [])
        }

        function test_arrivalIsAnnounced() {
            const bob = ChatFixture.addContact("", "Bob")
            ChatFixture.addText(bob.address, at(10, 45), 0, "hello")
            open(bob)
            const announcer = findChild(chat, "announcer")
            verify(announcer !== null)
            compare(AccessibilityAudit.describe(announcer), "AlertMessage: ")
            ChatFixture.addText(bob.address, at(10, 50), 0, "again")
            ChatFixture.announceData()
            tryVerify(() => AccessibilityAudit.describe(announcer).indexOf("New message from") >= 0, 5000)
            verify(AccessibilityAudit.describe(announcer).indexOf("Bob") > 0)
        }

        function test_cutOffSendWaitsForTheConnection() {
            const carol = ChatFixture.addContact("", "Carol")
            ChatFixture.addText(carol.address, at(10, 59), 0, "send it")
            ChatFixture.addQueued(carol.address, at(11, 0), 1 /* sending */, 0, "in flight")
            open(carol)
            client.statusName = "disconnected"
            tryVerify(() => entries().some(e => e.indexOf("in flight") >= 0))
            const read = entries().find(e => e.indexOf("in flight") >= 0)
            verify(read.endsWith(", " + I18n.tr("delivery_waiting_connection")), read)
            client.statusName = "connected"
            tryVerify(() => entries().find(e => e.indexOf("in flight") >= 0).endsWith(", " + I18n.tr("delivery_sending")))
        }
    }
}
