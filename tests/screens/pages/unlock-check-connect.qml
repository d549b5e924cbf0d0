// The unlock check pressed while disconnected: the connection message instead of the list.
import QtQuick
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: shot
    implicitWidth: 420
    implicitHeight: 520
    color: KitColors.surface
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }

    UnlockCheckPage {
        anchors.fill: parent
        model: QtObject {
            property bool running: false
            property bool needConnect: true
            property string buttonKey: "unlockCheckStart"
            property var rows: []
            function start() {}
        }
    }
}
