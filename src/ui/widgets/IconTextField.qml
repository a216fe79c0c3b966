import QtQuick
import QtQuick.Controls.Material
import Ostrel

// A one-line text field on a filled, rounded background with an icon at its start; the hint is
// the placeholder. `label` names the field for screen readers when no caption does.
TextField {
    id: field
    property string glyph
    property string label: placeholderText
    readonly property DialogStyle dialogTheme: DialogStyle {}

    implicitHeight: dialogTheme.fieldHeight
    leftPadding: glyph.length > 0 ? 44 : 14
    rightPadding: 14
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: AppTheme.bodySize
    color: AppTheme.text
    placeholderTextColor: AppTheme.textSecondary
    selectByMouse: true
    activeFocusOnTab: true
    Accessible.name: label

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
}
