import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// One row of the settings card: icon, caption, and the control (children) on the right. A
// clickable row reacts to the mouse and to Enter or Space when focused.
ItemDelegate {
    id: row
    property string glyph
    property bool clickable: false
    default property alias control: controlRow.data

    Layout.fillWidth: true
    implicitHeight: 56
    hoverEnabled: clickable
    focusPolicy: clickable ? Qt.StrongFocus : Qt.NoFocus
    down: clickable && pressed
    background: Rectangle {
        radius: AppTheme.inputRadius
        color: row.clickable && (row.hovered || row.visualFocus) ? AppTheme.navIndicator : "transparent"
    }
    Accessible.name: text

    // Ids inside keep the content from being deferred, as qmllint notes. That is meant: an
    // alias or bindings outside reach those ids, so the content is made with the control.
    contentItem: RowLayout { // qmllint disable deferred-property-id
        spacing: 16
        MaterialIcon {
            glyph: row.glyph
            color: AppTheme.primary
        }
        Label {
            Layout.fillWidth: true
            text: row.text
            color: AppTheme.text
            font.pixelSize: AppTheme.bodySize
            elide: Text.ElideRight
        }
        RowLayout {
            id: controlRow
            spacing: 0
        }
    }
}
