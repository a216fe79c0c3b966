import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// One wallet row: status badge, short transaction id and amount, floor and time, other party.
// A record no floor holds yet says so in words; the amount of a spent record is grey, as its
// money is gone; the user's own change names the contact it was sent to.
Card {
    id: card
    property string status
    property string shortTxid
    property string amountText
    property double floor: 0
    property bool inFloor: true
    property double stamp: 0
    property string counterpart
    property bool isChange: false

    implicitHeight: row.implicitHeight + 24

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 14
        WalletStatusBadge {
            objectName: "statusBadge"
            status: card.status
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "txidText"
                    Layout.fillWidth: true
                    text: "TX: " + card.shortTxid
                    color: AppTheme.text
                    font.pixelSize: AppTheme.bodySize
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "amountText"
                    text: "$" + card.amountText
                    color: card.status === "spent" ? AppTheme.spent : AppTheme.amount
                    font.pixelSize: AppTheme.bodySize + 1
                    font.bold: true
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "floorText"
                    Layout.fillWidth: true
                    text: (card.inFloor ? "F" + card.floor : I18n.tr("record_pending")) + " \u2022 "
                        + UiFormat.floorTime(card.stamp)
                    color: AppTheme.textSecondary
                    font.pixelSize: AppTheme.smallSize
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "counterpartText"
                    text: I18n.tr(card.isChange ? "to" : "from") + UiFormat.isolated(card.counterpart)
                    color: AppTheme.textSecondary
                    font.pixelSize: AppTheme.smallSize
                }
            }
        }
    }
}
