import QtQuick
import QtQuick.Controls

// The expand chevron: points down collapsed, turns half a turn (200 ms, from where it is) to point up
// when expanded; shown expanded at first without turning.
Label {
    id: root

    property bool expand: false
    property real turns: expand ? 0.5 : 0

    textFormat: Text.PlainText
    text: "\uF140"
    font.family: "Material Design Icons"
    font.pixelSize: 24
    rotation: turns * 360

    Behavior on turns {
        NumberAnimation { duration: 200 }
    }
}
