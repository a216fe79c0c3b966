import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The account tab. `isActive` is true exactly while the tab is selected.
Item {
    id: account
    property bool isActive: false

    TabPlaceholder {
        anchors.fill: parent
        glyph: Icons.personOutline
        title: AppState.strings.account
    }
    RowLayout {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        IconButton {
            objectName: "aboutButton"
            glyph: Icons.infoOutline
            label: AppState.strings.about
            iconColor: AppTheme.text
            onClicked: Navigation.push("qrc:/qt/qml/Ostrel/screens/AboutScreen.qml")
        }
    }
    Button {
        objectName: "termsButton"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 24
        flat: true
        text: AppState.strings.terms_of_service
        onClicked: Navigation.push("qrc:/qt/qml/Ostrel/screens/TermsScreen.qml")
    }
}
