import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The flat app bar of a page opened on top of the main screen: back button, title, and room for
// actions on the right (children of `actions`).
Rectangle {
    id: bar
    property string title
    property bool showBack: true
    default property alias actions: actionRow.data

    signal backClicked()

    implicitHeight: 64
    color: AppTheme.appBarBackground

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: bar.showBack ? 4 : 16
        anchors.rightMargin: 8
        spacing: 4

        IconButton {
            visible: bar.showBack
            glyph: Icons.arrowBack
            label: qsTr("Back")
            onClicked: bar.backClicked()
        }
        Label {
            Layout.fillWidth: true
            text: bar.title
            color: AppTheme.appBarText
            font.pixelSize: AppTheme.appBarTitleSize
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        RowLayout {
            id: actionRow
            spacing: 0
        }
    }
}
