pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Ostrel

// A drop-down list in the theme's colours: its list on the theme's popup surface, every entry in
// the text colour, the chosen one on the selection tint (coloured text on the style's grey
// highlight is too faint to read in either theme). Models are arrays of texts, or of objects
// whose `textRole` names the text.
ComboBox {
    id: box

    // The style's text field inside shows the chosen entry; a screen reader reads that as its
    // name rather than meeting an unnamed field.
    Component.onCompleted: contentItem.Accessible.name = Qt.binding(() => box.displayText)

    popup.background: Rectangle {
        color: AppTheme.popupBackground
        radius: 8
        border.width: 1
        border.color: AppTheme.divider
    }

    delegate: MenuItem {
        id: entry
        required property int index
        required property var modelData
        readonly property bool chosen: box.currentIndex === index

        width: ListView.view.width
        text: box.textRole.length > 0 ? modelData[box.textRole] : modelData
        highlighted: box.highlightedIndex === index
        hoverEnabled: box.hoverEnabled
        font.weight: chosen ? Font.DemiBold : Font.Normal
        Material.foreground: AppTheme.text
        background: Rectangle {
            implicitHeight: 48
            color: entry.chosen ? AppTheme.navIndicator
                 : entry.highlighted ? Qt.rgba(AppTheme.text.r, AppTheme.text.g, AppTheme.text.b, 0.08)
                 : "transparent"
        }
    }
}
