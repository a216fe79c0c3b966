import QtQuick

// What the contacts tab opens in its tests instead of the chat page: just the contact it was given.
Item {
    objectName: "chatStandIn"
    property var contact: ({})
}
