pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Ostrel

// The conversation of a chat page, one bubble per message, the newest (row 0) at the bottom. Tab
// reaches it; the arrows walk the messages, the menu key opens a message's menu, End and Home go
// to the newest and the oldest message. Its scroll keeper keeps it where the user expects it.
ListView {
    id: list
    objectName: "messageList"

    property ChatProvider provider: null
    property ChatSearch search: null
    // Whom the received messages are from (the chat's title).
    property string senderName
    // The widest a bubble may be.
    property real maxBubbleWidth: 300
    // False while the client is not connected: a send cut off by the lost connection then waits
    // for it, as the sends behind it do.
    property bool connected: true
    // How much of the list's bottom the page's jump button needs while it shows.
    property real jumpButtonRoom: 0
    readonly property ChatScrollKeeper keeper: keeper
    readonly property alias scrollBar: scrollBar

    // What the user asked of a message; the page answers.
    signal linkOpened(string text, int linkIndex)
    signal menuRequested(ChatBubble bubble, int row, real x, real y, bool fromKeyboard)
    signal attachmentOpened(int row, var fileData, string fileName, string mimeType, double fileLength)
    signal retryRequested(double queueId)
    signal discardRequested(double queueId)
    // End pressed while the newest message is out of view.
    signal newestRequested()

    model: provider
    verticalLayoutDirection: ListView.BottomToTop
    spacing: 8
    bottomMargin: 12
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    keyNavigationEnabled: true
    // Reached from the keyboard, the newest message takes the focus.
    onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
    Keys.onPressed: event => {
        if (event.key === Qt.Key_End && keeper.jumpShown) {
            list.newestRequested()
            event.accepted = true
        } else if (event.key === Qt.Key_Home) {
            keeper.jumpToOldest()
            event.accepted = true
        }
    }
    reuseItems: false
    ScrollBar.vertical: ScrollBar {
        id: scrollBar
        objectName: "messageScrollBar"
        onPositionChanged: keeper.followScrollBar(scrollBar)
        onPressedChanged: keeper.followScrollBar(scrollBar)
    }

    ChatScrollKeeper {
        id: keeper
        list: list
        provider: list.provider
        buttonRoom: list.jumpButtonRoom
    }

    delegate: ChatBubble {
        id: bubbleDelegate
        required property int index
        required property var model
        focus: ListView.isCurrentItem
        row: index
        Component.onCompleted: bubbleDelegate.placeForReading()
        dayLabel: model.dayLabel || ""
        unreadLine: model.firstUnread === true
        onLinkActivated: linkIndex => list.linkOpened(text, linkIndex)
        onMenuRequested: (x, y, fromKeyboard) => list.menuRequested(bubbleDelegate, index, x, y, fromKeyboard)
        width: ListView.view.width
        maxWidth: list.maxBubbleWidth
        isSent: model.isSent
        senderName: list.senderName
        isAttachment: model.isAttachment
        text: model.text || ""
        fileName: model.fileName || ""
        mimeType: model.mimeType || ""
        // A queued file whose bytes are gone has no size.
        fileLength: model.fileLength !== undefined && model.fileLength !== null ? model.fileLength : -1
        fileData: model.fileData
        stamp: model.stamp
        readonly property bool cutOff: model.delivery === Delivery.Sending && !list.connected
        delivery: cutOff ? Delivery.Waiting : model.delivery
        deliveryReason: cutOff ? Delivery.Connection : model.deliveryReason
        deliveryFloors: model.deliveryFloors
        searchHit: list.search !== null && list.search.current >= 0 && list.search.currentRow === index
        searchRanges: searchHit && !model.isAttachment ? list.search.matchRanges(model.text || "") : []
        onRetryRequested: list.retryRequested(model.queueId)
        onDiscardRequested: list.discardRequested(model.queueId)
        onAttachmentActivated: list.attachmentOpened(index, model.fileData, fileName, mimeType, Math.max(0, fileLength))
    }
}
