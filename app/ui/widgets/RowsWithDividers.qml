import QtQuick
import Vesk

// Rows one under the other with a hairline divider between every two of them (none before the first or
// after the last).
Item {
    id: root

    default property alias rows: column.data
    property bool dividers: true
    readonly property int count: column.visibleChildren.length

    implicitHeight: column.implicitHeight
    implicitWidth: column.implicitWidth

    Column {
        id: column
        width: parent.width
    }
    Repeater {
        model: root.dividers ? Math.max(0, root.count - 1) : 0
        Rectangle {
            required property int index
            y: column.visibleChildren[index + 1] ? column.visibleChildren[index + 1].y : 0
            width: root.width
            height: 1
            color: KitColors.divider
        }
    }
}
