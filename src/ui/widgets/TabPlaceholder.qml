import QtQuick
import QtQuick.Controls.Material
import Ostrel

// Stands in for a tab screen that is not built yet: its icon and name, centred.
Item {
    id: placeholder
    property string glyph
    property string title

    Column {
        anchors.centerIn: parent
        spacing: 12
        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: placeholder.glyph
            size: 48
            color: AppTheme.textSecondary
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: placeholder.title
            color: AppTheme.textSecondary
            font.pixelSize: AppTheme.headingSize
        }
    }
}
