import QtQuick
import Ostrel

// The outline of an outlined button in the account tab.
Rectangle {
    property color borderColor: AppTheme.primary
    implicitHeight: 36
    radius: AppTheme.buttonRadius
    color: "transparent"
    border.width: 1
    border.color: borderColor
}
