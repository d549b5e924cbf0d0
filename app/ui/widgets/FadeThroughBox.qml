import QtQuick

// The fade-through switch: the old child fades out in the first 30 % (90 ms, accelerating); the new one
// then fades in and grows from 92 % over the remaining 210 ms (decelerating).
SwitcherBase {
    id: root

    property int alignment: Qt.AlignCenter
    property real leftMargin: 0
    property real topMargin: 0
    property real rightMargin: 0
    property real bottomMargin: 0

    slot: Component {
        Item {
            id: wrapper
            property Component content
            anchors.fill: parent
            anchors.leftMargin: root.leftMargin
            anchors.topMargin: root.topMargin
            anchors.rightMargin: root.rightMargin
            anchors.bottomMargin: root.bottomMargin
            implicitWidth: loader.implicitWidth + root.leftMargin + root.rightMargin
            implicitHeight: loader.implicitHeight + root.topMargin + root.bottomMargin
            function enter() { opacity = 0; scale = 0.92; entrance.start() }
            function leave() { exit.start() }

            Loader {
                id: loader
                sourceComponent: wrapper.content
                x: (root.alignment & Qt.AlignRight) ? parent.width - width
                   : (root.alignment & Qt.AlignLeft) ? 0 : (parent.width - width) / 2
                y: (root.alignment & Qt.AlignBottom) ? parent.height - height
                   : (root.alignment & Qt.AlignTop) ? 0 : (parent.height - height) / 2
            }
            SequentialAnimation {
                id: entrance
                PauseAnimation { duration: 90 }
                ParallelAnimation {
                    NumberAnimation {
                        target: wrapper; property: "opacity"; from: 0; to: 1; duration: 210
                        easing.type: Easing.Bezier; easing.bezierCurve: [0.0, 0.0, 0.2, 1.0, 1, 1]
                    }
                    NumberAnimation {
                        target: wrapper; property: "scale"; from: 0.92; to: 1; duration: 210
                        easing.type: Easing.Bezier; easing.bezierCurve: [0.0, 0.0, 0.2, 1.0, 1, 1]
                    }
                }
            }
            SequentialAnimation {
                id: exit
                NumberAnimation {
                    target: wrapper; property: "opacity"; to: 0; duration: 90
                    easing.type: Easing.Bezier; easing.bezierCurve: [0.4, 0.0, 1.0, 1.0, 1, 1]
                }
                PauseAnimation { duration: 210 }
                ScriptAction { script: wrapper.destroy() }
            }
        }
    }
}
