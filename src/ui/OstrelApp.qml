import QtQuick
import QtQuick.Controls.Material
import Ostrel

Item {
    id: root
    anchors.fill: parent
}
