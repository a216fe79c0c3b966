pragma Singleton
import QtQuick

// Material Icons code points of the contacts tab and the shared dialogs (MaterialIcon draws them).
QtObject {
    readonly property string search: "\ue8b6"
    readonly property string clear: "\ue5cd"
    readonly property string group: "\ue7ef"
    readonly property string personAdd: "\ue7fe"
    readonly property string key: "\ue73c"
    readonly property string label: "\ue892"
    readonly property string dollar: "\ue227"        // attach_money
    readonly property string split: "\ue0b6"         // call_split
    readonly property string pin: "\uf045"
    readonly property string bell: "\ue7f4"          // notifications
    readonly property string people: "\ue7fb"
    readonly property string attachment: "\ue226"   // attach_file
    readonly property string person: "\ue7fd"

    // Notification icons by index 0..8: message bubble, star, heart, briefcase, house, group of
    // people, person, ringing bell, verified badge.
    readonly property var notifyIcons: ["\ue0ca", "\ue838", "\ue87d", "\ue8f9", "\ue88a", "\ue7ef",
        "\ue7fd", "\ue7f7", "\uef76"]
}
