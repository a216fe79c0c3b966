import QtQuick
import QtQuick.Controls.Material
import Ostrel

// Keeps a chat's message list where the user expects it across paging, jumps and new messages:
// at the newest while the newest was in view, where the user left it otherwise, at the
// "New messages" line when the chat opens with unread messages. It asks for older and newer pages
// near the list's ends, counts what arrives while the list is scrolled up, and says when the
// button back to the newest shows; while it does, the list ends above the button (`room`).
QtObject {
    id: keeper

    // The conversation, newest (row 0) at the bottom.
    property ListView list: null
    property ChatProvider provider: null
    // How much of the list's bottom the jump button needs while it shows.
    property real buttonRoom: 0

    // Whether the newest message was in view when the user or the page last scrolled: then the
    // list keeps to its bottom when messages arrive or its height changes (a growing input bar).
    property bool atNewest: true
    // Messages that arrived while the list was scrolled up (the jump button's count).
    property int arrivedWhileUp: 0
    // The jump button shows while the newest message is out of view.
    readonly property bool jumpShown: list !== null && list.visible && !atNewest
    // Kept free under the list while the jump button shows, so no message lies under it. It opens
    // once the list rests (a change of the list's height stops a flick) and leaves the messages
    // where they are; it closes, with the newest going down to the bottom, once the newest is back.
    property real room: 0
    // Still placing the list: a scroll to the newest or the room's closing under way, or the
    // "New messages" line to be placed again.
    readonly property bool settling: scrollAnimation.running || roomAnimation.running || unreadSettle.running

    property real _listHeight: 0
    // The first page has been placed (at the "New messages" line when there is one).
    property bool _unreadPlaced: false
    property bool _landOnNewest: false
    // Where the list is placed once the page a jump asked for is in: "oldest", "newest" or "".
    property string _landing: ""

    onAtNewestChanged: if (atNewest) arrivedWhileUp = 0
    onJumpShownChanged: _fitRoom()
    onButtonRoomChanged: _fitRoom()

    // Back to the newest message from wherever the list is.
    function jumpToNewest() {
        bringNewest()
        // The moves made before the animation ran said the newest was out of view; and messages
        // made on the way may move the end, so the animation lands on it exactly.
        atNewest = true
        _landOnNewest = true
    }
    // Opened with unread messages: the "New messages" line at the top of the view.
    function placeFirstUnread() {
        const row = provider !== null ? provider.firstUnreadRow : -1
        if (row < 0 || list.count === 0)
            return
        list.positionViewAtIndex(row, ListView.End)
        atNewest = showsNewest()
        if (!atNewest)
            arrivedWhileUp = row + 1
    }
    // Paging: near the oldest loaded message (the top), ask for older ones; near the newest
    // loaded one while the list does not reach the newest, for newer ones. Asked again whenever a
    // page is in, so a page that leaves the view near its edge (or does not fill it) is followed
    // by the next.
    function page() {
        if (provider === null || list.count === 0)
            return
        if (provider.hasMoreBefore && list.contentY - list.originY <= ChatTheme.pagingThreshold)
            provider.loadMoreBefore()
        if (provider.hasMoreAfter
                && list.originY + list.contentHeight - list.contentY - list.height <= ChatTheme.pagingThreshold)
            provider.loadMoreAfter()
    }
    // The newest message of the conversation is in view, its bottom too (newest at the bottom:
    // the content ends at 0; the bottom margin may show below it or not).
    function showsNewest() {
        return (provider === null || !provider.hasMoreAfter)
            && list.contentY + list.height >= list.originY + list.contentHeight - 1
    }
    // Ctrl+Home, or the scroll bar dragged to its top: the oldest message, without reading
    // everything in between.
    function jumpToOldest() {
        if (provider === null || list.count === 0)
            return
        scrollAnimation.stop()
        if (provider.hasMoreBefore) {
            _landing = "oldest"
            provider.showOldest()
        } else {
            list.positionViewAtEnd()
        }
    }
    // To the newest message: scrolled there, or, while the list holds older messages only, the
    // newest page in their place.
    function bringNewest() {
        if (provider !== null && provider.hasMoreAfter) {
            scrollAnimation.stop()
            _landing = "newest"
            provider.showNewest()
            atNewest = true
            return
        }
        _scrollToNewest()
    }
    // The scroll bar held at one of its ends: a jump there.
    function followScrollBar(bar: ScrollBar) {
        if (!bar.pressed || provider === null || provider.isLoading)
            return
        if (bar.position <= 0 && provider.hasMoreBefore)
            jumpToOldest()
        else if (bar.position + bar.size >= 1 && provider.hasMoreAfter)
            bringNewest()
    }

    function _land() {
        const where = _landing
        _landing = ""
        if (where === "oldest") {
            list.positionViewAtEnd()
            atNewest = showsNewest()
        } else if (where === "newest") {
            list.positionViewAtBeginning()
            atNewest = true
        }
    }
    // After a change of height: at once, also in the middle of a scroll there. That scroll's end
    // was measured for the old height; following it, the newest would sit under a growing input
    // bar until it caught up.
    function _keepNewestInView() {
        if (list.count === 0)
            return
        scrollAnimation.stop()
        list.positionViewAtBeginning()
    }
    function _scrollToNewest() {
        if (list.count > 0) {
            scrollAnimation.stop()
            const from = list.contentY
            list.positionViewAtBeginning()
            const to = list.contentY
            list.contentY = from
            scrollAnimation.from = from
            scrollAnimation.to = to
            scrollAnimation.start()
        }
        // Only now: the measuring moves above pass through onContentYChanged, and the one back
        // to where the list was would leave the page thinking the user is away from the newest.
        atNewest = true
    }
    // Opens, resizes or closes the room under the list as the jump button comes and goes.
    function _fitRoom() {
        if (list === null || scrollAnimation.running)
            return
        if (jumpShown && !list.moving && room !== buttonRoom) {
            // The list keeps its bottom where it was when its height changes (newest at the
            // bottom); here what the user is reading stays where it is instead.
            roomAnimation.stop()
            const top = list.contentY
            room = buttonRoom
            list.contentY = top
        } else if (!jumpShown && room > 0 && !roomAnimation.running) {
            roomAnimation.from = room
            roomAnimation.start()
        }
    }

    readonly property NumberAnimation _scrollAnimation: NumberAnimation {
        id: scrollAnimation
        target: keeper.list
        property: "contentY"
        duration: 300
        easing.type: Easing.OutCubic
        onFinished: {
            if (keeper._landOnNewest)
                keeper.list.positionViewAtBeginning()
            keeper._landOnNewest = false
        }
        onRunningChanged: keeper._fitRoom()
    }
    readonly property NumberAnimation _roomAnimation: NumberAnimation {
        id: roomAnimation
        target: keeper
        property: "room"
        to: 0
        duration: AppTheme.animationMs
        easing.type: Easing.OutCubic
    }
    // Messages still taking their height (pictures) move what the first placing computed: once
    // they have, place the line again unless the user has begun to scroll.
    readonly property Timer _unreadSettle: Timer {
        id: unreadSettle
        interval: 250
        onTriggered: if (!keeper.list.moving && !keeper.list.dragging) keeper.placeFirstUnread()
    }

    readonly property Connections _listMoves: Connections {
        target: keeper.list
        function onContentYChanged() {
            // A move that a change of height made, or the keeper's own scrolling, says nothing
            // about where the user wants to be.
            if (keeper.list.height === keeper._listHeight && !scrollAnimation.running)
                keeper.atNewest = keeper.showsNewest()
            keeper.page()
        }
        function onHeightChanged() {
            keeper._listHeight = keeper.list.height
            if (keeper.atNewest)
                // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a method.
                Qt.callLater(keeper._keepNewestInView) // qmllint disable type
        }
        function onMovingChanged() {
            keeper._fitRoom()
        }
    }
    readonly property Connections _pages: Connections {
        target: keeper.provider
        // A message that arrives while the newest one is in view comes into view too; scrolled
        // up to read older ones, the user stays where they are.
        function onRowsInserted(parent, first, last) {
            if (first === 0 && keeper.atNewest)
                // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a method.
                Qt.callLater(keeper._scrollToNewest) // qmllint disable type
            else if (first === 0 && !keeper.provider.hasMoreAfter) // not a page toward the newest
                keeper.arrivedWhileUp += last - first + 1
        }
        function onHasMoreAfterChanged() {
            if (!scrollAnimation.running)
                keeper.atNewest = keeper.showsNewest()
        }
        function onMessagesApplied() {
            if (keeper._landing !== "" && !keeper.provider.isLoading)
                keeper._land()
            if (!keeper._unreadPlaced && !keeper.provider.isLoading) {
                keeper._unreadPlaced = true
                // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a method.
                Qt.callLater(keeper.placeFirstUnread) // qmllint disable type
                if (keeper.provider.firstUnreadRow >= 0)
                    unreadSettle.start()
            }
            // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a method.
            Qt.callLater(keeper.page) // qmllint disable type
        }
    }
}
