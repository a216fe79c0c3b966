import QtQuick
import QtQuick.Controls.Material
import Ostrel

// A round icon-only button with a tooltip and an accessible name (both from `label`).
ToolButton {
    id: control
    property string glyph
    property string label
    property color iconColor: AppTheme.appBarText

    contentItem: MaterialIcon {
        glyph: control.glyph
        color: control.iconColor
    }
    Accessible.name: label
    ToolTip.visible: hovered && label.length > 0
    ToolTip.delay: 600
    ToolTip.text: label
}
