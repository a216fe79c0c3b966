import QtQuick
import Ostrel

// One glyph of the bundled Material Icons font, e.g. MaterialIcon { glyph: Icons.people }.
Text {
    property string glyph
    property real size: 24

    text: glyph
    font.family: IconFont.family
    font.pixelSize: size
    color: AppTheme.text
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
    Accessible.ignored: true
}
