import QtQuick
import QtQuick.Layouts

// Holds one field that hides what is typed, and names it for a screen reader. Qt 6.4 reports no
// name for such a field, whatever is set on it (only its description, the placeholder): a
// screen reader announces the named group the field sits in as it enters it.
Item {
    id: group
    // The field, as the group's only child.
    default property alias field: holder.data
    // What the field is for; usually the field's placeholder.
    property string label

    Layout.fillWidth: true
    implicitWidth: holder.children.length > 0 ? holder.children[0].implicitWidth : 0
    implicitHeight: holder.children.length > 0 ? holder.children[0].implicitHeight : 0
    Accessible.role: Accessible.Grouping
    Accessible.name: label

    Item {
        id: holder
        anchors.fill: parent
    }
}
