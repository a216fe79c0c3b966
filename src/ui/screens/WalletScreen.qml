import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The wallet tab: the balance card with the floor the rows were judged at, and the user's
// ledger records newest first, each with its status. Pulling the list down past its top (or F5)
// reloads it. The screen keeps nothing: everything comes from `provider`.
Item {
    id: screen
    // The wallet's list model (tests hand in their own provider).
    property WalletProvider provider: WalletProvider
    readonly property bool refreshing: _refreshing
    property bool _refreshing: false
    // How far past the top the list must be pulled to reload.
    readonly property real pullDistance: 72

    function refresh() {
        if (_refreshing || !provider)
            return
        _refreshing = true
        // One frame with the spinner up, then the reload (it runs on this thread).
        refreshTimer.start()
    }

    // A hidden tab keeps the provider idle; it catches up when the tab is shown again.
    Binding {
        target: screen.provider
        property: "active"
        value: screen.visible
        when: screen.provider !== null
    }

    Timer {
        id: refreshTimer
        interval: 16
        onTriggered: {
            screen.provider.loadWallet()
            screen._refreshing = false
        }
    }

    // A reload that failed keeps the rows shown; the user is told why nothing changed.
    Connections {
        target: screen.provider
        ignoreUnknownSignals: true
        function onLoadFailed(message) {
            if (screen.visible)
                Notices.show(message)
        }
    }

    Shortcut {
        sequence: "F5"
        enabled: screen.visible
        onActivated: screen.refresh()
    }

    Rectangle {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64
        color: AppTheme.appBarBackground
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            Label {
                Layout.fillWidth: true
                text: I18n.tr("wallet")
                color: AppTheme.appBarText
                font.pixelSize: AppTheme.appBarTitleSize
                font.weight: Font.DemiBold
            }
            IconButton {
                objectName: "refreshButton"
                glyph: AccountIcons.refresh
                label: I18n.tr("update") + " (F5)"
                iconColor: AppTheme.appBarText
                onClicked: screen.refresh()
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: AppTheme.divider
        }
    }

    BusyIndicator {
        objectName: "refreshSpinner"
        anchors.top: bar.bottom
        anchors.topMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        z: 2
        width: 40
        height: 40
        running: screen._refreshing
        visible: running || list.contentY < list.originY - 8
        opacity: running ? 1 : Math.min(1, (list.originY - list.contentY) / screen.pullDistance)
    }

    ListView {
        id: list
        objectName: "walletList"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        spacing: 10
        // Short lists can be pulled too, so the refresh gesture always works.
        boundsBehavior: Flickable.DragOverBounds
        flickableDirection: Flickable.VerticalFlick
        model: screen.provider
        ScrollBar.vertical: ScrollBar {}

        onDragEnded: if (contentY < originY - screen.pullDistance) screen.refresh()

        readonly property real sideMargin: Math.max(16, (width - 720) / 2)

        // The header, rows and footer below reach ids of the file around them. qmllint asks for
        // pragma ComponentBehavior: Bound for that, but on Qt 6.4 a bound component is never made
        // as a list's header or footer, so the check is off for the three.
        // qmllint disable unqualified
        header: Item {
            width: list.width
            height: headerColumn.implicitHeight + 24
            ColumnLayout {
                id: headerColumn
                x: list.sideMargin
                y: 16
                width: list.width - 2 * list.sideMargin
                spacing: 16

                // The balance card.
                Rectangle {
                    id: balanceCardShape
                    objectName: "balanceCard"
                    Layout.fillWidth: true
                    implicitHeight: balanceColumn.implicitHeight + 40
                    radius: AppTheme.cardRadius
                    color: "transparent"
                    // Primary at the top left to secondary at the bottom right, in the card's shape.
                    DiagonalGradientRect {
                        anchors.fill: parent
                        radius: AppTheme.cardRadius
                        startColor: AppTheme.balanceStart
                        endColor: AppTheme.balanceEnd
                    }
                    ColumnLayout {
                        id: balanceColumn
                        anchors.fill: parent
                        anchors.margins: 20
                        spacing: 10
                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                Layout.fillWidth: true
                                text: I18n.tr("balance")
                                color: AppTheme.textOnPrimary
                                opacity: 0.9
                                font.pixelSize: AppTheme.bodySize
                            }
                            Rectangle {
                                objectName: "floorChip"
                                implicitWidth: chipRow.implicitWidth + 20
                                implicitHeight: chipRow.implicitHeight + 8
                                radius: height / 2
                                color: Qt.rgba(1, 1, 1, 0.2)
                                RowLayout {
                                    id: chipRow
                                    anchors.centerIn: parent
                                    spacing: 6
                                    MaterialIcon {
                                        glyph: AccountIcons.layers
                                        size: 14
                                        color: AppTheme.textOnPrimary
                                    }
                                    Label {
                                        objectName: "floorChipText"
                                        // Qt 6.4's qmllint has no type for a qint64 property; QML reads it as a number.
                                        text: I18n.tr("floor") + " " + (screen.provider ? screen.provider.currentFloor : 0) // qmllint disable type
                                        color: AppTheme.textOnPrimary
                                        font.pixelSize: AppTheme.smallSize
                                        font.weight: Font.Medium
                                    }
                                }
                            }
                        }
                        Label {
                            objectName: "totalBalance"
                            text: "$" + (screen.provider ? screen.provider.totalBalanceFormatted : "0.00")
                            color: AppTheme.textOnPrimary
                            font.pixelSize: 34
                            font.bold: true
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            height: 1
                            color: Qt.rgba(1, 1, 1, 0.3)
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    text: I18n.tr("available")
                                    color: AppTheme.textOnPrimary
                                    opacity: 0.9
                                    font.pixelSize: AppTheme.smallSize
                                }
                                Label {
                                    objectName: "availableBalance"
                                    text: "$" + (screen.provider ? screen.provider.availableBalanceFormatted : "0.00")
                                    color: AppTheme.textOnPrimary
                                    font.pixelSize: AppTheme.headingSize
                                    font.weight: Font.DemiBold
                                }
                            }
                            Item { Layout.fillWidth: true }
                            // A mark of the card, not a control: no round button shape to press.
                            MaterialIcon {
                                objectName: "walletMark"
                                glyph: AccountIcons.wallet
                                size: 36
                                color: AppTheme.textOnPrimary
                                opacity: 0.45
                                Accessible.ignored: true
                            }
                        }
                    }
                }

                Label {
                    objectName: "recordsTitle"
                    text: I18n.tr("utxo_records") + " (" + (screen.provider ? screen.provider.count : 0) + ")"
                    color: AppTheme.text
                    font.pixelSize: AppTheme.bodySize + 2
                    font.weight: Font.DemiBold
                }
            }
        }

        delegate: Item {
            id: recordRow
            required property int index
            required property string statusName
            required property string shortTxid
            required property string amountText
            required property double floor
            required property bool inFloor
            required property double stamp
            required property string counterpart
            required property bool isChange

            width: list.width
            height: recordCard.implicitHeight
            WalletRecordCard {
                id: recordCard
                objectName: "recordCard" + recordRow.index
                x: list.sideMargin
                width: list.width - 2 * list.sideMargin
                status: recordRow.statusName
                shortTxid: recordRow.shortTxid
                amountText: recordRow.amountText
                floor: recordRow.floor
                inFloor: recordRow.inFloor
                stamp: recordRow.stamp
                counterpart: recordRow.counterpart
                isChange: recordRow.isChange
            }
        }

        footer: Item {
            width: list.width
            // The empty text sits in the middle of what the header leaves free.
            height: list.count === 0 ? Math.max(120, list.height - (list.headerItem ? list.headerItem.height : 0)) : 24
            Label {
                objectName: "emptyText"
                anchors.centerIn: parent
                visible: list.count === 0
                text: I18n.tr("no_transactions")
                color: AppTheme.textSecondary
                font.pixelSize: AppTheme.bodySize
            }
        }
        // qmllint enable unqualified
    }
}
