import QtQuick
import Ostrel

// Colours and sizes of the contacts tab and the shared dialogs that the app theme does not carry;
// all derived from AppTheme, so they follow its theme changes. An object, not a singleton: each
// user holds one (`readonly property DialogStyle dialogTheme: DialogStyle {}`).
QtObject {
    // Failure lines inside dialogs.
    readonly property color error: AppTheme.dark ? "#FF8A80" : "#D32F2F"
    // A tinted fill behind selected things, and what is drawn on it.
    readonly property color primaryContainer: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b,
                                                       AppTheme.dark ? 0.28 : 0.16)
    readonly property color onPrimaryContainer: AppTheme.primary
    // Unselected icon tiles.
    readonly property color tileBorder: Qt.rgba(0.5, 0.5, 0.5, 0.35)
    readonly property color tileIcon: AppTheme.dark ? "#BDBDBD" : "#424242"
    // The unread badge: primary colour, white bold digits. The dark theme's primary is too light
    // for white digits; its badge keeps the light theme's deeper primary.
    readonly property color badge: AppTheme.dark ? AppTheme.buttonFill : AppTheme.primary
    readonly property color badgeText: AppTheme.textOnPrimary

    readonly property int dialogWidth: 400
    readonly property int dialogTitleSize: 18
    readonly property int promptSize: 14
    readonly property int captionSize: 13
    readonly property int fieldHeight: 48
    readonly property real tileRadius: 10
    readonly property int tileSize: 48
}
