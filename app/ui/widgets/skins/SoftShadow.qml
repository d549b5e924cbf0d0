// A soft shadow behind a rounded box, drawn as layered translucent outlines: `blur` wide, offset by `dx`/`dy`,
// `spread` larger or smaller than the box. Put it under the box, filling the same area.
import QtQuick

Item {
    id: shadow
    property color color: Qt.rgba(0, 0, 0, 0.2)
    property real radius: 0
    property real blur: 20
    property real dx: 0
    property real dy: 0
    property real spread: 0
    readonly property int steps: 8

    enabled: false

    Repeater {
        model: shadow.steps
        Rectangle {
            required property int index
            readonly property real grow: shadow.spread + shadow.blur * (index + 1) / shadow.steps / 2
            x: shadow.dx - grow
            y: shadow.dy - grow
            width: shadow.width + 2 * grow
            height: shadow.height + 2 * grow
            radius: shadow.radius + grow
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b, shadow.color.a * 2 / shadow.steps / (1 + index / 2))
        }
    }
}
