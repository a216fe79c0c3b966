import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The terms of service, in the current language.
Page {
    id: terms
    Accessible.name: I18n.tr("terms_of_service")

    background: Rectangle { color: AppTheme.windowBackground }
    header: AppBar {
        title: I18n.tr("terms_of_service")
        onBackClicked: Navigation.pop()
    }

    // Escape goes back, as the back button does.
    StackView.onActivated: forceActiveFocus()
    Keys.onEscapePressed: Navigation.pop()

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            width: Math.min(flick.width - 48, 760)
            x: (flick.width - width) / 2
            y: 24
            spacing: 16

            Label {
                Layout.fillWidth: true
                objectName: "heading"
                text: I18n.tr("terms_of_service")
                font.pixelSize: AppTheme.headingSize
                font.bold: true
                color: AppTheme.text
                wrapMode: Text.Wrap
            }
            Card {
                Layout.fillWidth: true
                implicitHeight: body.implicitHeight + 40
                Label {
                    id: body
                    objectName: "termsBody"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 20
                    text: I18n.tr("terms_content")
                    font.pixelSize: AppTheme.bodySize
                    lineHeight: 1.6
                    wrapMode: Text.Wrap
                    color: AppTheme.text
                }
            }
        }
    }
}
