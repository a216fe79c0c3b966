import QtQuick
import Ostrel

// A wallet row's status: an icon in a circle tinted with the icon's colour.
// `status` is the row's statusName: confirmed, pendingConfirmation, pendingSpend or spent.
Rectangle {
    id: badge
    property string status: "confirmed"
    property real size: 40

    readonly property color iconColor: status === "pendingConfirmation" ? AppTheme.pendingConfirmation
        : status === "pendingSpend" ? AppTheme.pendingSpend
        : status === "spent" ? AppTheme.spent
        : AppTheme.confirmed
    readonly property string glyph: status === "pendingConfirmation" ? AccountIcons.hourglass
        : status === "pendingSpend" ? AccountIcons.pendingActions
        : status === "spent" ? AccountIcons.removeCircle
        : AccountIcons.checkCircle

    width: size
    height: size
    radius: size / 2
    color: Qt.rgba(iconColor.r, iconColor.g, iconColor.b, AppTheme.badgeTintAlpha / 255)
    Accessible.role: Accessible.Indicator
    Accessible.name: status

    MaterialIcon {
        anchors.centerIn: parent
        glyph: badge.glyph
        size: badge.size * 0.55
        color: badge.iconColor
    }
}
