import QtQuick
import QtQuick.Controls.Material
import Ostrel

// One message of the chat: own messages on the right in the primary colour, received ones on the
// left; corners of 16 except the bottom corner on the message's own side (4). A text shows as
// selectable text; an attachment shows the picture (when its data is here and it is one) above a
// file line with name and size. Under the content the time, and a double check on own messages.
// Above it may stand its day's header and the "New messages" line. Web addresses in a text show
// as links; activating one only asks the page (linkActivated), it opens nothing itself.
Item {
    id: bubble
    property bool isSent: false
    // The other party's name, for what a screen reader reads of a received message.
    property string senderName
    // The row of the list this bubble shows (newest first), -1 outside a list.
    property int row: -1

    // A screen reader walks a list's entries in the order of its items, and the list makes them
    // newest first from the bottom up. Each bubble goes before the first newer one made before
    // it, so they read oldest first, as written. Bubbles never overlap: nothing else changes.
    function placeForReading() {
        if (row < 0 || !parent)
            return
        const siblings = parent.children
        for (let i = 0; i < siblings.length; ++i) {
            const other = siblings[i]
            if (other !== bubble && other.placeForReading !== undefined && other.row >= 0 && other.row < row) {
                UiFormat.placeBefore(bubble, other)
                return
            }
        }
    }
    property bool isAttachment: false
    property string text
    property string fileName
    property string mimeType
    // In bytes; below 0 when not known (a queued file whose bytes are gone): no size is shown.
    property double fileLength: 0
    property var fileData
    property double stamp: 0
    // A send the queue still follows: its state and reason (Delivery.State and Delivery.Reason;
    // Delivery.None for a stored row), and the floors a send waiting for its money to settle
    // still waits.
    property int delivery: Delivery.None
    property int deliveryReason: Delivery.NoReason
    property int deliveryFloors: 0
    // The widest the bubble may be (78 % of the window).
    property real maxWidth: 300
    // The match a chat search shows: the bubble is outlined, and the words found in its text
    // (searchRanges: start, length, start, length, ... as ChatSearch.matchRanges gives) are marked.
    property bool searchHit: false
    property var searchRanges: []
    readonly property color searchMark: "#FFC107"
    // The header of its day ("" for none) and whether the "New messages" line stands above it.
    property string dayLabel
    property bool unreadLine: false

    // Tapping an attachment that can be shown or opened.
    signal attachmentActivated()
    // The buttons of a send that was not delivered.
    signal retryRequested()
    signal discardRequested()
    // The link numbered `index` of the text (UiFormat.linkAddress) was clicked or chosen with Enter.
    signal linkActivated(int index)
    // A right click at (x, y) of the shape, or the menu key / Shift+F10 (fromKeyboard).
    signal menuRequested(real x, real y, bool fromKeyboard)

    readonly property string deliveryText: {
        switch (delivery) {
        case Delivery.Waiting:
            switch (deliveryReason) {
            case Delivery.Funds: return I18n.tr("delivery_waiting_funds")
            case Delivery.Settling: return I18n.tr("delivery_settling").arg(deliveryFloors)
            case Delivery.CatchingUp: return I18n.tr("delivery_catching_up")
            default: return I18n.tr("delivery_waiting_connection")
            }
        case Delivery.Sending: return I18n.tr("delivery_sending")
        case Delivery.Accepted: return I18n.tr("delivery_accepted")
        case Delivery.OnLedger: return I18n.tr("delivery_on_ledger")
        case Delivery.Confirmed: return I18n.tr("delivery_confirmed")
        case Delivery.NotDelivered:
            switch (deliveryReason) {
            // An answer is no verdict: the send is still followed, so it is not called lost.
            case Delivery.Refused: return I18n.tr("delivery_refused")
            case Delivery.Invalid: return I18n.tr("delivery_invalid")
            case Delivery.SpentElsewhere:
                return I18n.tr("delivery_not_delivered") + ": " + I18n.tr("delivery_spent_elsewhere")
            case Delivery.TimedOut:
                return I18n.tr("delivery_not_delivered") + ": " + I18n.tr("delivery_timed_out")
            default: return I18n.tr("delivery_not_delivered")
            }
        default: return ""
        }
    }

    readonly property bool hasPicture: isAttachment && pictureLoader.active
        && pictureLoader.picture !== null && pictureLoader.picture.valid
    readonly property string timeText: Qt.formatDateTime(new Date(stamp), "MM-dd HH:mm:ss")
    readonly property color fill: isSent ? AppTheme.ownBubble : AppTheme.receivedBubble
    readonly property color ink: isSent ? AppTheme.ownText : AppTheme.receivedText
    readonly property real padding: 12
    readonly property real contentMax: maxWidth - 2 * padding
    readonly property real pictureWidth: Math.min(contentMax, 260)
    readonly property alias background: shape
    readonly property bool hasLinks: !isAttachment && UiFormat.hasLinks(text)

    implicitHeight: shape.y + shape.height
    implicitWidth: shape.width

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            bubble.menuRequested(0, shape.height, true)
            event.accepted = true
        } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && bubble.hasLinks) {
            bubble.linkActivated(0)
            event.accepted = true
        } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && bubble.isAttachment) {
            bubble.attachmentActivated()
            event.accepted = true
        } else if (event.matches(StandardKey.Copy) && !bubble.isAttachment) {
            // A selection inside the text copies itself; the focused message copies all of it.
            Clipboard.setText(bubble.text)
            event.accepted = true
        }
    }

    ChatDayHeader {
        id: header
        width: bubble.width
        dayLabel: bubble.dayLabel
        unreadLine: bubble.unreadLine
    }

    // One entry of the conversation: who wrote it, when, what, and for one's own how far it got.
    Accessible.role: Accessible.ListItem
    // The sender's text alone in its item cannot reorder anything; joined here, it is isolated.
    Accessible.name: {
        const content = isAttachment ? UiFormat.isolated(AttachmentFiles.shownName(fileName))
                                       + (fileLength >= 0 ? ", " + AttachmentFiles.sizeText(fileLength) : "")
                                     : UiFormat.isolated(text)
        const read = isSent ? I18n.tr("message_read_sent").arg(timeText).arg(content)
                            : I18n.tr("message_read_received").arg(UiFormat.isolated(senderName)).arg(timeText).arg(content)
        return deliveryText.length > 0 ? read + ", " + deliveryText : read
    }

    Rectangle {
        id: shape
        objectName: "bubbleShape"
        anchors.right: bubble.isSent ? parent.right : undefined
        anchors.left: bubble.isSent ? undefined : parent.left
        y: header.height
        width: Math.min(bubble.maxWidth, content.width + 2 * bubble.padding)
        height: content.height + 2 * bubble.padding - 2
        radius: ChatTheme.bubbleRadius
        color: bubble.fill

        // Around the bubble of the match shown, the tail corner included.
        Rectangle {
            objectName: "searchOutline"
            visible: bubble.searchHit
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            border.width: 3
            border.color: bubble.searchMark
            z: 2
        }

        // The small corner at the bottom of the message's own side.
        Rectangle {
            objectName: "tailCorner"
            width: ChatTheme.bubbleRadius
            height: ChatTheme.bubbleRadius
            anchors.bottom: parent.bottom
            anchors.right: bubble.isSent ? parent.right : undefined
            anchors.left: bubble.isSent ? undefined : parent.left
            radius: ChatTheme.bubbleTailRadius
            color: bubble.fill
        }

        // Under the content: what in it takes clicks itself (Retry, Discard) gets them first.
        MouseArea {
            objectName: "attachmentArea"
            anchors.fill: parent
            enabled: bubble.isAttachment
            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: bubble.attachmentActivated()
        }

        Column {
            id: content
            x: bubble.padding
            y: bubble.padding
            spacing: 6

            // A text message.
            TextEdit {
                id: body
                objectName: "bubbleText"
                visible: !bubble.isAttachment
                width: Math.min(Math.ceil(metric.implicitWidth) + 1, bubble.contentMax)
                // What others send is shown as it is, never as markup: with web addresses in it,
                // the markup is made in C++ with every other character escaped.
                text: bubble.hasLinks ? UiFormat.linkMarkup(bubble.text, String(bubble.isSent ? bubble.ink : AppTheme.primary))
                                      : bubble.text
                textFormat: bubble.hasLinks ? TextEdit.RichText : TextEdit.PlainText
                color: bubble.ink
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                persistentSelection: false
                wrapMode: TextEdit.Wrap
                font.pixelSize: AppTheme.bodySize + 1
                selectionColor: bubble.isSent ? Qt.rgba(1, 1, 1, 0.35) : Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.35)
                selectedTextColor: bubble.ink
                activeFocusOnTab: false
                // The words found, behind the text.
                ChatSearchMarks {
                    z: -1
                    textItem: body
                    ranges: bubble.searchHit ? bubble.searchRanges : []
                    color: bubble.searchMark
                }
                onLinkActivated: link => bubble.linkActivated(parseInt(link))
                HoverHandler {
                    cursorShape: body.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
                }
                Text {
                    id: metric
                    visible: false
                    text: bubble.text
                    textFormat: Text.PlainText
                    font: body.font
                }
            }

            // An attachment: the picture, when it is one and its bytes are here.
            Loader {
                id: pictureLoader
                active: bubble.isAttachment && AttachmentFiles.isPicture(bubble.mimeType)
                    && bubble.fileData !== undefined && bubble.fileData !== null
                readonly property AttachmentPicture picture: item as AttachmentPicture
                // A picture smaller than the frame is shown whole at its own size, neither
                // enlarged nor cut; a larger one fills the frame.
                readonly property bool small: picture !== null && picture.valid
                    && picture.sourceWidth / Screen.devicePixelRatio <= bubble.pictureWidth
                    && picture.sourceHeight / Screen.devicePixelRatio <= ChatTheme.pictureHeight
                visible: active && picture !== null && picture.valid
                width: small ? picture.sourceWidth / Screen.devicePixelRatio : bubble.pictureWidth
                height: !visible ? 0 : small ? picture.sourceHeight / Screen.devicePixelRatio : ChatTheme.pictureHeight
                // The loader gives the picture its size; its bytes follow by the binding below, so
                // the component reaches nothing outside itself.
                sourceComponent: AttachmentPicture {
                    objectName: "bubblePicture"
                    fillMode: AttachmentPicture.Crop
                    radius: ChatTheme.pictureRadius
                }
            }
            Binding {
                target: pictureLoader.picture
                property: "data"
                value: bubble.fileData
                when: pictureLoader.picture !== null
            }

            // The file line.
            Row {
                id: fileLine
                objectName: "fileLine"
                visible: bubble.isAttachment
                spacing: 8
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: ChatTheme.file
                    size: 28
                    color: bubble.ink
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(Math.max(nameMetric.implicitWidth, sizeLabel.implicitWidth) + 1,
                                    (bubble.hasPicture ? bubble.pictureWidth : bubble.contentMax) - 36)
                    Label {
                        objectName: "fileName"
                        width: parent.width
                        text: AttachmentFiles.shownName(bubble.fileName)
                        textFormat: Text.PlainText
                        color: bubble.ink
                        font.pixelSize: AppTheme.bodySize
                        font.bold: true
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        Text {
                            id: nameMetric
                            visible: false
                            text: parent.text
                            textFormat: Text.PlainText
                            font: parent.font
                        }
                    }
                    Label {
                        id: sizeLabel
                        objectName: "fileSize"
                        visible: bubble.fileLength >= 0
                        text: visible ? AttachmentFiles.sizeText(bubble.fileLength) : ""
                        color: bubble.isSent ? AppTheme.ownTime : AppTheme.receivedTime
                        font.pixelSize: AppTheme.smallSize
                    }
                }
            }

            // Time, and the double check of own messages.
            Row {
                anchors.right: bubble.isSent ? parent.right : undefined
                spacing: 4
                Label {
                    objectName: "bubbleTime"
                    text: bubble.timeText
                    color: bubble.isSent ? AppTheme.ownTime : AppTheme.receivedTime
                    font.pixelSize: ChatTheme.timeSize
                }
                MaterialIcon {
                    objectName: "doubleCheck"
                    visible: bubble.isSent && (bubble.delivery === Delivery.None || bubble.delivery === Delivery.Confirmed)
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: ChatTheme.doneAll
                    size: 14
                    color: AppTheme.ownTime
                }
            }

            // Where a send stands, and what can be done with one that was not delivered.
            Label {
                objectName: "deliveryState"
                anchors.right: parent.right
                visible: bubble.deliveryText !== ""
                text: bubble.deliveryText
                color: AppTheme.ownTime
                font.pixelSize: ChatTheme.timeSize
            }
            Row {
                anchors.right: parent.right
                visible: bubble.delivery === Delivery.NotDelivered
                spacing: 8
                // The theme's own ink is for the page: on the bubble's fill its dark text (light
                // theme) or grey (dark theme) was hard to read.
                Material.foreground: bubble.ink
                Button {
                    objectName: "retryButton"
                    text: I18n.tr("delivery_retry")
                    flat: true
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: text
                    onClicked: bubble.retryRequested()
                }
                Button {
                    objectName: "discardButton"
                    text: I18n.tr("delivery_discard")
                    flat: true
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: text
                    onClicked: bubble.discardRequested()
                }
            }
        }

        TapHandler {
            objectName: "menuTap"
            acceptedButtons: Qt.RightButton
            onTapped: (eventPoint, button) => bubble.menuRequested(eventPoint.position.x, eventPoint.position.y, false)
        }
        FocusRing { shown: bubble.activeFocus; gap: 2; radius: ChatTheme.bubbleRadius + 2 }
    }
}
