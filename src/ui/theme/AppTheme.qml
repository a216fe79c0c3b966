pragma Singleton
import QtQuick

// The program's two themes and the current, animated one. Screens read colours, radii and text
// sizes from here, never as literals, so a theme change reaches every screen at once.
QtObject {
    id: theme

    // Set by OstrelApp from ThemeSetting.themeMode and the system's own preference.
    property bool dark: false

    readonly property int animationMs: 200
    readonly property color seed: "#1E88E5"

    readonly property var lightTheme: QtObject {
        readonly property bool dark: false
        readonly property color primary: "#1E88E5"
        readonly property color secondary: "#00B0FF"
        readonly property color surface: "#F8F9FA"
        readonly property color windowBackground: "#F4F6F8"
        readonly property color appBarBackground: "#FFFFFF"
        readonly property color appBarText: "#1A1C1E"
        readonly property color cardBackground: "#FFFFFF"
        readonly property color dialogBackground: "#FFFFFF"
        readonly property color popupBackground: "#FFFFFF"
        readonly property color inputFill: "#EEF2F6"
        readonly property color navBackground: "#FFFFFF"
        readonly property color navIndicator: Qt.rgba(0x1E / 255, 0x88 / 255, 0xE5 / 255, 40 / 255)
        readonly property color navLabel: "#616161"          // grey 700
        readonly property color text: "#1A1C1E"
        readonly property color textSecondary: "#6B7075"
        readonly property color divider: "#1F000000"
        readonly property color scrim: Qt.rgba(0, 0, 0, 0.32)
        readonly property color dialogOutline: "transparent"
    }

    readonly property var darkTheme: QtObject {
        readonly property bool dark: true
        readonly property color primary: "#6AB7FF"
        readonly property color secondary: "#00B0FF"
        readonly property color surface: "#1E2124"
        readonly property color windowBackground: "#121416"
        readonly property color appBarBackground: "#1E2124"
        readonly property color appBarText: "#FFFFFF"
        readonly property color cardBackground: "#1E2124"
        // Dark surfaces stand out by being lighter: a dialog and a drop-down list sit above the
        // page, the fields are a translucent lift of whatever surface they are on.
        readonly property color dialogBackground: "#2A2E33"
        readonly property color popupBackground: "#353A40"
        readonly property color inputFill: Qt.rgba(1, 1, 1, 0.07)
        readonly property color navBackground: "#1E2124"
        readonly property color navIndicator: Qt.rgba(0x6A / 255, 0xB7 / 255, 0xFF / 255, 50 / 255)
        readonly property color navLabel: "#BDBDBD"          // grey 400
        readonly property color text: "#E3E5E8"
        readonly property color textSecondary: "#9AA0A6"
        readonly property color divider: "#1FFFFFFF"
        readonly property color scrim: Qt.rgba(0, 0, 0, 0.6)
        readonly property color dialogOutline: Qt.rgba(1, 1, 1, 0.12)
    }

    readonly property var current: dark ? darkTheme : lightTheme

    // The current theme's colours; each follows a theme change over animationMs.
    property color primary: current.primary
    property color secondary: current.secondary
    property color surface: current.surface
    property color windowBackground: current.windowBackground
    property color appBarBackground: current.appBarBackground
    property color appBarText: current.appBarText
    property color cardBackground: current.cardBackground
    property color dialogBackground: current.dialogBackground
    property color popupBackground: current.popupBackground
    property color inputFill: current.inputFill
    property color navBackground: current.navBackground
    property color navIndicator: current.navIndicator
    property color navLabel: current.navLabel
    property color text: current.text
    property color textSecondary: current.textSecondary
    property color divider: current.divider
    // What dims the page behind a modal dialog, and the dialog's edge.
    property color scrim: current.scrim
    property color dialogOutline: current.dialogOutline

    Behavior on primary { ColorAnimation { duration: theme.animationMs } }
    Behavior on secondary { ColorAnimation { duration: theme.animationMs } }
    Behavior on surface { ColorAnimation { duration: theme.animationMs } }
    Behavior on windowBackground { ColorAnimation { duration: theme.animationMs } }
    Behavior on appBarBackground { ColorAnimation { duration: theme.animationMs } }
    Behavior on appBarText { ColorAnimation { duration: theme.animationMs } }
    Behavior on cardBackground { ColorAnimation { duration: theme.animationMs } }
    Behavior on dialogBackground { ColorAnimation { duration: theme.animationMs } }
    Behavior on popupBackground { ColorAnimation { duration: theme.animationMs } }
    Behavior on inputFill { ColorAnimation { duration: theme.animationMs } }
    Behavior on navBackground { ColorAnimation { duration: theme.animationMs } }
    Behavior on navIndicator { ColorAnimation { duration: theme.animationMs } }
    Behavior on navLabel { ColorAnimation { duration: theme.animationMs } }
    Behavior on text { ColorAnimation { duration: theme.animationMs } }
    Behavior on textSecondary { ColorAnimation { duration: theme.animationMs } }
    Behavior on divider { ColorAnimation { duration: theme.animationMs } }
    Behavior on scrim { ColorAnimation { duration: theme.animationMs } }
    Behavior on dialogOutline { ColorAnimation { duration: theme.animationMs } }

    // Fixed in both themes.
    readonly property color buttonFill: "#1E88E5"
    readonly property color buttonText: "#FFFFFF"
    readonly property color textOnPrimary: "#FFFFFF"
    readonly property color statusConnected: "#69F0AE"     // green accent
    readonly property color statusConnecting: "#FFAB40"    // orange accent
    readonly property color statusDisconnected: "#9E9E9E"  // grey

    // The chat page. Own messages: the primary colour with white text. The dark theme's primary
    // is a light blue that white text cannot be read on; there the deeper button blue stands in.
    readonly property color ownBubble: theme.dark ? theme.buttonFill : theme.primary
    readonly property color ownText: theme.textOnPrimary
    readonly property color ownTime: Qt.rgba(1, 1, 1, 0.78)
    // Received messages: the highest surface container tone. Its text is near-black in the light
    // theme; the dark theme's bubble is dark, so there the text is light to stay readable.
    readonly property color receivedBubble: theme.dark ? "#33373C" : "#E1E3E8"
    readonly property color receivedText: theme.dark ? "#E8EAED" : "#1A1C1E"
    readonly property color receivedTime: theme.dark ? "#A8ADB3" : "#5F6368"
    // The inline picture's backdrop while it draws.
    readonly property color pictureBackdrop: Qt.rgba(0, 0, 0, 0.08)
    // The red message bar of send failures.
    readonly property color errorBar: "#D32F2F"
    readonly property color errorBarText: "#FFFFFF"
    // Failure lines inside the file dialog.
    readonly property color errorText: theme.dark ? "#FF8A80" : "#D32F2F"
    // The warning beside a file that could run as a program.
    readonly property color warning: theme.dark ? "#FFB74D" : "#E65100"
    readonly property color warningFill: theme.dark ? Qt.rgba(1, 0.72, 0.3, 0.12) : Qt.rgba(0.9, 0.32, 0, 0.08)
    // The veil over the page while a file is dragged over it.
    readonly property color dropVeil: Qt.rgba(theme.primary.r, theme.primary.g, theme.primary.b, 0.14)

    // The account and wallet tabs: the status colours keep their meaning in both themes; only
    // their shade follows the theme so they stay readable.
    readonly property color danger: theme.dark ? "#EF9A9A" : "#D32F2F"
    readonly property color dangerFill: "#D32F2F"
    // The balance card runs from the primary to the secondary colour; the dark theme's lighter
    // shades are deepened so the white texts on it stay readable.
    readonly property color balanceStart: theme.dark ? Qt.darker(theme.primary, 1.7) : theme.primary
    readonly property color balanceEnd: theme.dark ? Qt.darker(theme.secondary, 1.5) : theme.secondary
    readonly property color confirmed: theme.dark ? "#81C784" : "#2E7D32"
    readonly property color pendingConfirmation: theme.dark ? "#FFB74D" : "#EF6C00"
    readonly property color pendingSpend: theme.dark ? "#64B5F6" : "#1565C0"
    readonly property color spent: theme.dark ? "#BDBDBD" : "#757575"
    readonly property color amount: theme.dark ? "#81C784" : "#2E7D32"
    readonly property color warningBackground: theme.dark ? "#3A2E12" : "#FFF4E0"
    readonly property color warningText: theme.dark ? "#FFCC80" : "#8A4B00"
    readonly property color qrTile: "#FFFFFF"
    readonly property color qrModules: "#000000"
    readonly property int badgeTintAlpha: 30

    // Corner radii.
    readonly property real cardRadius: 16
    readonly property real dialogRadius: 20
    readonly property real inputRadius: 12
    readonly property real buttonRadius: 12
    readonly property real focusBorderWidth: 1.5

    // Text sizes in logical pixels.
    readonly property int appBarTitleSize: 18
    readonly property int headerTitleSize: 18
    readonly property int syncLineSize: 11
    readonly property int navLabelSize: 12
    readonly property int bodySize: 14
    readonly property int smallSize: 12
    readonly property int titleLargeSize: 24
    readonly property int headingSize: 20

    // The rail replaces the bottom bar from this window width on.
    readonly property int railMinWidth: 700
    // The smallest window: the narrow layout, and the tallest dialog with room around it.
    readonly property int minWindowWidth: 360
    readonly property int minWindowHeight: 600

    readonly property FontLoader iconFontLoader: FontLoader {
        source: "qrc:/fonts/MaterialIcons-Regular.ttf"
    }
    readonly property string iconFont: iconFontLoader.name
}
