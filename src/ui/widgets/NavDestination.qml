import QtQuick
import QtQuick.Controls.Material
import Ostrel

// One destination of the navigation rail or bar: icon over label, the icon on an indicator pill
// while selected.
AbstractButton {
    id: control
    property string glyph
    property string selectedGlyph
    property bool selected: false

    implicitWidth: 80
    implicitHeight: 64
    checkable: false
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.checked: selected

    contentItem: Column {
        spacing: 4
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: 32
            Rectangle {
                anchors.fill: parent
                radius: 16
                color: AppTheme.navIndicator
                visible: control.selected
            }
            Rectangle {
                anchors.fill: parent
                radius: 16
                color: AppTheme.text
                opacity: control.hovered && !control.selected ? 0.06 : 0
            }
            MaterialIcon {
                anchors.centerIn: parent
                glyph: control.selected ? control.selectedGlyph : control.glyph
                color: control.selected ? AppTheme.primary : AppTheme.navLabel
            }
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: control.text
            font.pixelSize: AppTheme.navLabelSize
            font.weight: control.selected ? Font.DemiBold : Font.Normal
            color: control.selected ? AppTheme.primary : AppTheme.navLabel
        }
    }
    background: Rectangle {
        color: "transparent"
        radius: 8
    }
}
