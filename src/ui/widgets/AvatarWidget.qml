import QtQuick
import Ostrel

// A contact's square picture: assets/avatars/avatar<index>.png, covering size x size with corners
// of `radius`. An index outside 0..15 shows avatar0; a picture that cannot be loaded leaves the
// tinted square with a person icon.
Item {
    id: avatar
    property int index: 0
    property real size: 48
    property real radius: 12
    readonly property DialogStyle dialogTheme: DialogStyle {}

    // Where the pictures live; the index and ".png" follow.
    property string assetBase: "qrc:/qt/qml/Ostrel/assets/avatars/avatar"

    readonly property int shownIndex: index >= 0 && index <= 15 ? index : 0
    readonly property bool pictureShown: picture.status === RoundedImage.Ready

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.ignored: true

    Rectangle {
        id: fallback
        objectName: "avatarFallback"
        anchors.fill: parent
        radius: avatar.radius
        color: avatar.dialogTheme.primaryContainer
        visible: !avatar.pictureShown
        MaterialIcon {
            objectName: "avatarFallbackIcon"
            anchors.centerIn: parent
            glyph: ContactIcons.person
            size: avatar.size * 0.6
            color: avatar.dialogTheme.onPrimaryContainer
        }
    }

    RoundedImage {
        id: picture
        objectName: "avatarPicture"
        anchors.fill: parent
        source: avatar.assetBase + avatar.shownIndex + ".png"
        radius: avatar.radius
        visible: avatar.pictureShown
    }
}
