pragma Singleton
import QtQuick
import Ostrel

// Colours, sizes and icons of the chat page, derived from AppTheme so they follow theme changes.
QtObject {
    // Own messages: the primary colour with white text. The dark theme's primary is a light
    // blue that white text cannot be read on; there the deeper button blue stands in.
    readonly property color ownBubble: AppTheme.dark ? AppTheme.buttonFill : AppTheme.primary
    readonly property color ownText: AppTheme.textOnPrimary
    readonly property color ownTime: Qt.rgba(1, 1, 1, 0.78)
    // Received messages: the highest surface container tone. Its text is near-black in the light
    // theme; the dark theme's bubble is dark, so there the text is light to stay readable.
    readonly property color receivedBubble: AppTheme.dark ? "#33373C" : "#E1E3E8"
    readonly property color receivedText: AppTheme.dark ? "#E8EAED" : "#1A1C1E"
    readonly property color receivedTime: AppTheme.dark ? "#A8ADB3" : "#5F6368"
    // The inline picture's backdrop while it draws.
    readonly property color pictureBackdrop: Qt.rgba(0, 0, 0, 0.08)
    // The red message bar of send failures.
    readonly property color errorBar: "#D32F2F"
    readonly property color errorBarText: "#FFFFFF"
    // Failure lines inside the file dialog.
    readonly property color errorText: AppTheme.dark ? "#FF8A80" : "#D32F2F"
    // The warning beside a file that could run as a program.
    readonly property color warning: AppTheme.dark ? "#FFB74D" : "#E65100"
    readonly property color warningFill: AppTheme.dark ? Qt.rgba(1, 0.72, 0.3, 0.12) : Qt.rgba(0.9, 0.32, 0, 0.08)
    // The veil over the page while a file is dragged over it.
    readonly property color dropVeil: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.14)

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
