import QtQuick
import Ostrel

// A flat card: the theme's card colour with the card corner radius; children go inside.
Rectangle {
    color: AppTheme.cardBackground
    radius: AppTheme.cardRadius
    border.width: AppTheme.dark ? 0 : 1
    border.color: AppTheme.divider
}
