import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// A labelled text field with a leading icon for the account dialogs. Secret fields hide what is
// typed and keep it out of input-method prediction and history.
TextField {
    id: field
    property string glyph
    property bool secret: false

    Layout.fillWidth: true
    leftPadding: 44
    echoMode: secret ? TextInput.Password : TextInput.Normal
    inputMethodHints: secret ? (Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhHiddenText)
                             : (Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase)
    selectByMouse: true
    Accessible.name: placeholderText
    Accessible.passwordEdit: secret

    MaterialIcon {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        glyph: field.glyph
        size: 20
        color: AppTheme.textSecondary
    }
}
