pragma Singleton
import QtQuick

// Code points of the Material Icons font used by the screens (the font is bundled as a resource;
// MaterialIcon draws them).
QtObject {
    readonly property string people: "\ue7fb"
    readonly property string peopleOutline: "\ue7fc"
    readonly property string wallet: "\ue850"          // account_balance_wallet
    readonly property string walletOutline: "\uf8ff"   // wallet: the lighter drawing of the two
    readonly property string person: "\ue7fd"
    readonly property string personOutline: "\ue7ff"
    readonly property string arrowBack: "\ue5c4"
    readonly property string chevronRight: "\ue5cc"
    readonly property string share: "\ue80d"
    readonly property string shop: "\ue8c9"
    readonly property string hub: "\ue9f4"
    readonly property string info: "\ue88e"
    readonly property string infoOutline: "\ue88f"
    readonly property string contentCopy: "\ue14d"
    readonly property string description: "\ue873"
    readonly property string cloudOff: "\ue2c1"
}
