import QtQuick
import Qt5Compat.GraphicalEffects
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
    readonly property bool pictureShown: picture.status === Image.Ready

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
        color: dialogTheme.primaryContainer
        visible: !avatar.pictureShown
        MaterialIcon {
            objectName: "avatarFallbackIcon"
            anchors.centerIn: parent
            glyph: ContactIcons.person
            size: avatar.size * 0.6
            color: dialogTheme.onPrimaryContainer
        }
    }

    Image {
        id: picture
        objectName: "avatarPicture"
        anchors.fill: parent
        source: avatar.assetBase + avatar.shownIndex + ".png"
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(Math.ceil(avatar.size * 2), Math.ceil(avatar.size * 2))
        smooth: true
        mipmap: true
        visible: false
    }
    Rectangle {
        id: corners
        anchors.fill: parent
        radius: avatar.radius
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        source: picture
        maskSource: corners
        visible: avatar.pictureShown
    }
}
