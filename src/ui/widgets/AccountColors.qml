pragma Singleton
import QtQuick
import Ostrel

// The fixed colours of the account and wallet tabs (the status colours keep their meaning in
// both themes; only their shade follows the theme so they stay readable).
QtObject {
    readonly property color danger: AppTheme.dark ? "#EF9A9A" : "#D32F2F"
    readonly property color dangerFill: "#D32F2F"
    // The balance card runs from the primary to the secondary colour; the dark theme's lighter
    // shades are deepened so the white texts on it stay readable.
    readonly property color balanceStart: AppTheme.dark ? Qt.darker(AppTheme.primary, 1.7) : AppTheme.primary
    readonly property color balanceEnd: AppTheme.dark ? Qt.darker(AppTheme.secondary, 1.5) : AppTheme.secondary
    readonly property color confirmed: AppTheme.dark ? "#81C784" : "#2E7D32"
    readonly property color pendingConfirmation: AppTheme.dark ? "#FFB74D" : "#EF6C00"
    readonly property color pendingSpend: AppTheme.dark ? "#64B5F6" : "#1565C0"
    readonly property color spent: AppTheme.dark ? "#BDBDBD" : "#757575"
    readonly property color amount: AppTheme.dark ? "#81C784" : "#2E7D32"
    readonly property color warningBackground: AppTheme.dark ? "#3A2E12" : "#FFF4E0"
    readonly property color warningText: AppTheme.dark ? "#FFCC80" : "#8A4B00"
    readonly property color qrTile: "#FFFFFF"
    readonly property color qrModules: "#000000"
    readonly property int badgeTintAlpha: 30
}
