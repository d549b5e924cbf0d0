import QtQuick
import Vesk

// Plays a one-time entrance when first shown: over 300 ms (ease-in-out) the child becomes opaque by 30 %
// of the eased progress and grows from 70 % (decelerating); a new child does not replay it.
Item {
    id: root

    default property alias content: holder.data
    property real progress: 0

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
        opacity: Math.min(1, root.progress / 0.3)
        scale: 0.7 + 0.3 * Curves.cubic(0.0, 0.0, 0.2, 1.0, root.progress)
    }

    NumberAnimation on progress {
        from: 0; to: 1; duration: 300; running: true
        easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0.0, 0.58, 1.0, 1, 1]
    }
}
