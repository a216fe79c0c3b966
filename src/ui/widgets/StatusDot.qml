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
    // Read as the words of the state it shows (an indicator role reaches screen readers as
    // "unknown").
    Accessible.role: Accessible.StaticText
    Accessible.name: I18n.tr("status_" + status)
}
