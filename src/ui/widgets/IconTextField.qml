import QtQuick
import QtQuick.Controls.Material
import Ostrel

// A one-line text field on a filled, rounded background with an icon at its start; the hint is
// the placeholder. `label` names the field for screen readers when no caption does. A field
// with `clearLabel` set has a button at its end that empties it (named by that text).
TextField {
    id: field
    property string glyph
    property string label: placeholderText
    property string clearLabel
    readonly property DialogStyle dialogTheme: DialogStyle {}

    implicitHeight: dialogTheme.fieldHeight
    leftPadding: glyph.length > 0 ? 44 : 14
    rightPadding: clearButton.visible ? clearButton.width + 8 : 14
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: AppTheme.bodySize
    color: AppTheme.text
    placeholderTextColor: AppTheme.textSecondary
    selectByMouse: true
    activeFocusOnTab: true
    Accessible.name: label
    // Escape empties a field that has the clear button, as the button does.
    Keys.onEscapePressed: event => {
        event.accepted = clearButton.visible
        if (event.accepted)
            field.clear()
    }

    background: Rectangle {
        radius: AppTheme.inputRadius
        color: AppTheme.inputFill
        border.width: field.activeFocus ? AppTheme.focusBorderWidth : 0
        border.color: AppTheme.primary
    }

    MaterialIcon {
        visible: field.glyph.length > 0
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        glyph: field.glyph
        size: 20
        color: field.activeFocus ? AppTheme.primary : AppTheme.textSecondary
    }

    IconButton {
        id: clearButton
        objectName: "clearButton"
        visible: field.clearLabel.length > 0 && field.length > 0
        anchors.right: parent.right
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        glyph: ContactIcons.clear
        label: field.clearLabel
        iconColor: AppTheme.textSecondary
        // The field keeps the focus: Tab does not stop here, and the user types on.
        focusPolicy: Qt.NoFocus
        onClicked: {
            field.clear()
            field.forceActiveFocus()
        }
    }
}
