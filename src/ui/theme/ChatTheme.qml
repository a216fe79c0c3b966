pragma Singleton
import QtQuick

// Sizes and icons of the chat page; its colours follow the theme and are in AppTheme.
QtObject {
    readonly property real bubbleRadius: 16
    readonly property real bubbleTailRadius: 4
    readonly property real pictureRadius: 10
    readonly property int pictureHeight: 180
    readonly property real maxBubbleFraction: 0.78
    readonly property int avatarSize: 36
    readonly property real avatarRadius: 10
    readonly property int timeSize: 11
    readonly property int emptyIconSize: 72
    readonly property int inputMaxLines: 4
    readonly property int sendButtonSize: 44
    // Older messages load when the list is this close to its oldest end.
    readonly property int pagingThreshold: 200

    // Material Icons code points.
    readonly property string payment: "\ue8a1"
    readonly property string moreVert: "\ue5d4"
    readonly property string tune: "\ue429"
    readonly property string share: "\ue80d"
    readonly property string attach: "\ue226"
    readonly property string send: "\ue163"
    readonly property string chatBubble: "\ue0cb"
    readonly property string doneAll: "\ue877"
    readonly property string file: "\ue24d"
    readonly property string close: "\ue5cd"
    readonly property string back: "\ue5c4"
    readonly property string warningIcon: "\ue002"
    readonly property string saveAs: "\ue171"
    readonly property string openExternal: "\ue89e"
    readonly property string zoomIn: "\ue8ff"
    readonly property string zoomOut: "\ue900"
    readonly property string fitScreen: "\uea10"
    readonly property string lock: "\ue897"
}
