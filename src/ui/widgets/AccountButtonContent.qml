import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// A button's icon and text side by side, centred; long texts wrap (the protection prompts).
Item {
    id: content
    property string glyph
    property string text
    property color color: AppTheme.primary
    property bool wrap: false

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(row.implicitHeight, 24)

    RowLayout {
        id: row
        anchors.centerIn: parent
        width: Math.min(implicitWidth, content.width)
        spacing: 8
        MaterialIcon {
            glyph: content.glyph
            size: 20
            color: content.color
        }
        Label {
            Layout.fillWidth: content.wrap
            Layout.maximumWidth: content.width - 28
            text: content.text
            color: content.color
            font.pixelSize: AppTheme.bodySize
            font.weight: Font.Medium
            font.capitalization: Font.MixedCase
            wrapMode: content.wrap ? Text.Wrap : Text.NoWrap
            elide: content.wrap ? Text.ElideNone : Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
