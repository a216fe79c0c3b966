import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// About the program: icon, name, version, two share rows, tagline and rights notice.
Page {
    id: about
    Accessible.name: I18n.tr("about")

    readonly property string websiteUrl: "https://ostrel.example"
    readonly property string storeUrl: "https://ostrel.example/download"
    readonly property string shareSubject: "Ostrel"

    background: Rectangle { color: AppTheme.windowBackground }
    header: AppBar {
        title: I18n.tr("about")
        onBackClicked: Navigation.pop()
    }

    // Escape goes back, as the back button does.
    StackView.onActivated: forceActiveFocus()
    Keys.onEscapePressed: Navigation.pop()

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 64
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            width: Math.min(flick.width - 48, 560)
            x: (flick.width - width) / 2
            y: 40
            spacing: 0

            // The program's own icon, the picture of the window and the tray.
            Image {
                objectName: "appLogo"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 96
                Layout.preferredHeight: 96
                source: "qrc:/qt/qml/Ostrel/assets/images/app_icon_256.png"
                sourceSize.width: 192
                sourceSize.height: 192
                fillMode: Image.PreserveAspectFit
                smooth: true
                mipmap: true
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 20
                objectName: "appName"
                text: I18n.tr("app_name")
                font.pixelSize: AppTheme.titleLargeSize
                font.bold: true
                color: AppTheme.text
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                objectName: "versionLine"
                text: "Version 2.0.0 \u2022 Dec 2026"
                font.pixelSize: AppTheme.smallSize
                color: AppTheme.textSecondary
            }

            Card {
                Layout.fillWidth: true
                Layout.topMargin: 32
                implicitHeight: rows.implicitHeight
                ColumnLayout {
                    id: rows
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0
                    ShareRow {
                        objectName: "shareWebsite"
                        Layout.fillWidth: true
                        glyph: Icons.share
                        title: I18n.tr("share_website")
                        subtitle: about.websiteUrl
                        onClicked: Share.text(about.websiteUrl, about.shareSubject)
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.leftMargin: 56
                        implicitHeight: 1
                        color: AppTheme.divider
                    }
                    ShareRow {
                        objectName: "shareStore"
                        Layout.fillWidth: true
                        glyph: Icons.shop
                        title: I18n.tr("share_google_play")
                        subtitle: "Google Play Market"
                        onClicked: Share.text(about.storeUrl, about.shareSubject)
                    }
                }
            }

            Label {
                Layout.fillWidth: true
                Layout.topMargin: 32
                objectName: "tagline"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.5
                text: "End-to-End Encrypted Mesh Messenger & UTXO Wallet\n\u00A9 2026 Ostrel. All rights reserved."
                font.pixelSize: AppTheme.smallSize
                color: AppTheme.textSecondary
            }
        }
    }

    component ShareRow: ItemDelegate {
        id: row
        property string glyph
        property string title
        property string subtitle

        implicitHeight: 64
        Accessible.name: title
        contentItem: RowLayout {
            spacing: 16
            MaterialIcon {
                glyph: row.glyph
                color: AppTheme.primary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: row.title
                    font.pixelSize: AppTheme.bodySize + 1
                    color: AppTheme.text
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    text: row.subtitle
                    font.pixelSize: AppTheme.smallSize
                    color: AppTheme.textSecondary
                    elide: Text.ElideRight
                }
            }
            MaterialIcon {
                glyph: Icons.chevronRight
                color: AppTheme.textSecondary
            }
        }
    }
}
