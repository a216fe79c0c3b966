import QtQuick
import QtQuick.Controls.Material
import Ostrel

// A round icon-only button with a tooltip and an accessible name (both from `label`). A press
// puts the tooltip away until the pointer leaves, so it never stays over what the button opens.
ToolButton {
    id: control
    property string glyph
    property string label
    property color iconColor: AppTheme.appBarText
    property bool _tipDismissed: false
    onPressed: _tipDismissed = true
    onHoveredChanged: if (!hovered) _tipDismissed = false

    contentItem: MaterialIcon {
        glyph: control.glyph
        color: control.iconColor
    }
    Accessible.name: label
    ToolTip.visible: hovered && label.length > 0 && !_tipDismissed
    ToolTip.delay: 600
    ToolTip.text: label
}
