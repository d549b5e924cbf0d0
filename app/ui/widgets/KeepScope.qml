import QtQuick

// Keeps its child alive while a lazily built list scrolls it out of view: the holding delegate is kept
// in the list's pool for as long as the list lives.
Item {
    id: root

    property bool keep: true
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    ListView.delayRemove: keep

    Item {
        id: holder
        anchors.fill: parent
    }
}
