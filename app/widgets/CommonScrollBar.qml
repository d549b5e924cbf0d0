import QtQuick
import QtQuick.Controls

// The app's scroll bar: thumb and track always shown, 8 thick, radius 8, draggable, a click on the
// track scrolls.
ScrollBar {
    id: root

    policy: ScrollBar.AlwaysOn
    interactive: true
    minimumSize: 0.05
    contentItem: Rectangle {
        implicitWidth: 8
        implicitHeight: 8
        radius: 8
        color: root.pressed ? "#99000000" : "#66000000"
    }
    background: Rectangle {
        implicitWidth: 8
        implicitHeight: 8
        radius: 8
        color: "#14000000"
    }
}
