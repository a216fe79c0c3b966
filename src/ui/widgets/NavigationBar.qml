pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Ostrel

// The destinations along the bottom edge (narrow windows).
Rectangle {
    id: bar
    // [{ label, glyph, selectedGlyph }]
    property var destinations: []
    property int currentIndex: 0
    signal selected(int index)

    // The arrows walk the destinations as Tab does (and show the focus as Tab does).
    function _focusDestination(index) {
        const destination = repeater.itemAt(index)
        if (destination)
            destination.forceActiveFocus(Qt.TabFocusReason)
    }

    implicitHeight: 80
    color: AppTheme.navBackground

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: AppTheme.divider
    }
    RowLayout {
        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 0
        Repeater {
            id: repeater
            model: bar.destinations
            NavDestination {
                id: destination
                required property var modelData
                required property int index
                objectName: "destination" + destination.index
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: modelData.label
                glyph: modelData.glyph
                selectedGlyph: modelData.selectedGlyph
                selected: bar.currentIndex === destination.index
                onClicked: bar.selected(destination.index)
                Keys.onLeftPressed: bar._focusDestination(destination.index - 1)
                Keys.onRightPressed: bar._focusDestination(destination.index + 1)
            }
        }
    }
}
