import QtQuick
import QtTest
import Ostrel
import OstrelChatTest

// A click on a message notification opens that chat over the main screen, from whatever page was
// on top: the main screen's own way to the chat page, which no other test takes.
Item {
    id: root
    width: 1000
    height: 720

    OstrelApp {}

    Component { id: aboutPage; AboutScreen {} }

    TestCase {
        name: "NotifiedChat"
        when: windowShown

        function cleanup() {
            Navigation.popToMain()
            tryVerify(() => !Navigation.stack.busy)
        }

        function test_notificationOpensTheChat_data() {
            return [
                { tag: "from the main screen", over: null },
                { tag: "from another page", over: aboutPage }
            ]
        }
        function test_notificationOpensTheChat(data) {
            const contact = ChatFixture.addContact("", "Notified " + data.tag)
            if (data.over !== null) {
                Navigation.push(data.over)
                tryVerify(() => Navigation.depth === 2 && !Navigation.stack.busy)
            }
            DesktopIntegration.openChatRequested(contact)
            tryVerify(() => Navigation.depth === 2 && !Navigation.stack.busy)
            const chat = Navigation.stack.currentItem
            compare(chat.objectName, "chatScreen")
            tryVerify(() => chat.provider !== null && !chat.provider.isLoading, 5000)
            compare(chat.chatTitle, "Notified " + data.tag)
        }
    }
}
