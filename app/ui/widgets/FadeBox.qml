import QtQuick

// Fades a new child in over 300 ms on top of the old one, which stays opaque until it is removed.
SwitcherBase {
    id: root

    slot: Component {
        Item {
            id: wrapper
            property Component content
            anchors.fill: parent
            implicitWidth: loader.implicitWidth
            implicitHeight: loader.implicitHeight
            function enter() { opacity = 0; fadeIn.start() }
            function leave() { z = -1; removal.start() }

            Loader {
                id: loader
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                sourceComponent: wrapper.content
            }
            NumberAnimation { id: fadeIn; target: wrapper; property: "opacity"; from: 0; to: 1; duration: 300 }
            PauseAnimation { id: removal; duration: 300; onFinished: wrapper.destroy() }
        }
    }
}
