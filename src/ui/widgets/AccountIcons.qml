pragma Singleton
import QtQuick

// Code points of the Material Icons font used by the account and wallet tabs and their dialogs.
QtObject {
    readonly property string accountCircle: "\ue853"
    readonly property string add: "\ue145"
    readonly property string restore: "\ue8b3"
    readonly property string qrCode: "\uef6b"
    readonly property string copy: "\ue14d"
    readonly property string shield: "\ue9e0"
    readonly property string backup: "\ue864"
    readonly property string deleteForever: "\ue872"
    readonly property string lock: "\ue897"
    readonly property string language: "\ue894"
    readonly property string palette: "\ue40a"
    readonly property string policy: "\uea17"
    readonly property string chevronRight: "\ue5cc"
    readonly property string info: "\ue88f"
    readonly property string key: "\ue73c"
    readonly property string warning: "\ue002"
    readonly property string save: "\ue161"
    readonly property string checkCircle: "\ue86c"
    readonly property string hourglass: "\ue88b"
    readonly property string pendingActions: "\uf1bb"
    readonly property string removeCircle: "\ue15d"
    readonly property string layers: "\ue53b"
    readonly property string wallet: "\ue850"
    readonly property string refresh: "\ue5d5"
    readonly property string vpnLock: "\ue62f"
}
