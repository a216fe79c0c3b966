pragma ComponentBehavior: Bound
import QtQuick
import Ostrel

// The destinations down the left edge (wide windows), icon and label shown for each.
Rectangle {
    id: rail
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

    implicitWidth: 88
    color: AppTheme.navBackground

    Column {
        anchors.top: parent.top
        anchors.topMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12
        Repeater {
            id: repeater
            model: rail.destinations
            NavDestination {
                id: destination
                required property var modelData
                required property int index
                objectName: "destination" + destination.index
                text: modelData.label
                glyph: modelData.glyph
                selectedGlyph: modelData.selectedGlyph
                selected: rail.currentIndex === destination.index
                onClicked: rail.selected(destination.index)
                Keys.onUpPressed: rail._focusDestination(destination.index - 1)
                Keys.onDownPressed: rail._focusDestination(destination.index + 1)
            }
        }
    }
    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: AppTheme.divider
    }
}
