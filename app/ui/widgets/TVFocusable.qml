import QtQuick

// Wraps the connect buttons; on the desktop focus and keys stay those of the child.
Item {
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
    }
}
