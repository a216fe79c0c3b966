import QtQuick
import Ostrel

// The connection status dot: green while connected, orange while connecting, grey otherwise.
Rectangle {
    // "disconnected", "connecting" or "connected" (SyncStatus.statusName).
    property string status: "disconnected"

    width: 8
    height: 8
    radius: 4
    color: status === "connected" ? AppTheme.statusConnected
         : status === "connecting" ? AppTheme.statusConnecting
         : AppTheme.statusDisconnected
    Accessible.role: Accessible.Indicator
    Accessible.name: I18n.tr("status_" + status)
}
