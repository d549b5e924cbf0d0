import QtQuick

// The content with a floating widget pinned to its bottom-right corner.
Item {
    id: root

    default property alias content: body.data
    property Component floatingWidget: null

    Item {
        id: body
        anchors.fill: parent
    }
    Loader {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        sourceComponent: root.floatingWidget
    }
}
