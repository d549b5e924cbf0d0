import QtQuick

// The fade-scale switch (the page frame's floating button): a new child fades in during the first 30 %
// and grows from 80 % (decelerating) over 300 ms; the old one fades out over the whole 300 ms.
SwitcherBase {
    id: root

    slot: Component {
        Item {
            id: wrapper
            property Component content
            anchors.fill: parent
            implicitWidth: loader.implicitWidth
            implicitHeight: loader.implicitHeight
            function enter() { opacity = 0; scale = 0.8; entrance.start() }
            function leave() { z = -1; exit.start() }

            Loader {
                id: loader
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                sourceComponent: wrapper.content
            }
            ParallelAnimation {
                id: entrance
                NumberAnimation { target: wrapper; property: "opacity"; from: 0; to: 1; duration: 90 }
                NumberAnimation {
                    target: wrapper; property: "scale"; from: 0.8; to: 1; duration: 300
                    easing.type: Easing.Bezier; easing.bezierCurve: [0.0, 0.0, 0.2, 1.0, 1, 1]
                }
            }
            SequentialAnimation {
                id: exit
                NumberAnimation { target: wrapper; property: "opacity"; to: 0; duration: 300 }
                ScriptAction { script: wrapper.destroy() }
            }
        }
    }
}
