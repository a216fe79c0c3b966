import QtQuick
import Ostrel

// The background of every dialog: the theme's dialog colour with rounded corners, and in the dark
// theme a faint edge, where no shadow would show it.
Rectangle {
    color: AppTheme.dialogBackground
    radius: AppTheme.dialogRadius
    border.width: 1
    border.color: AppTheme.dialogOutline
}
