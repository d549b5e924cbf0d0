import QtQuick
import Vesk

// The look of an item dragged in a reorderable list: scaled about its centre up to 102 % along the
// ease-in-out curve while the drag animation runs.
Item {
    id: root

    default property alias content: holder.data
    // 0 at rest, 1 while dragged; animated by the list.
    property real animation: 0

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
        scale: 1.0 + 0.02 * Curves.cubic(0.42, 0.0, 0.58, 1.0, root.animation)
    }
}
