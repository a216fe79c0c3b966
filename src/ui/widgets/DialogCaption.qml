import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The small caption above a field of a dialog.
Label {
    readonly property DialogStyle dialogTheme: DialogStyle {}
    Layout.fillWidth: true
    color: AppTheme.textSecondary
    font.pixelSize: dialogTheme.captionSize
    font.weight: Font.Medium
}
