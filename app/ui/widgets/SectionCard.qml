import QtQuick
import Qt5Compat.GraphicalEffects
import Vesk

// The framed card of a section: radius 20, 12 from the sides. Light: white with a 0.5 border of
// 0xFFE0E5EC and a soft shadow (0x0A1565C0, 0/4 offset, blur 16); dark: the surface container, flat.
Item {
    id: root

    default property alias content: holder.data

    implicitHeight: holder.childrenRect.height
    implicitWidth: holder.childrenRect.width + 24

    DropShadow {
        anchors.fill: frame
        visible: !KitColors.dark
        source: frame
        horizontalOffset: 0
        verticalOffset: 4
        radius: 16
        samples: 33
        color: "#0A1565C0"
    }
    Rectangle {
        id: frame
        x: 12
        width: parent.width - 24
        height: parent.height
        radius: 20
        color: KitColors.dark ? KitColors.surfaceContainer : "white"
        border.width: KitColors.dark ? 0 : 0.5
        border.color: "#FFE0E5EC"
    }
    Item {
        id: holder
        x: 12
        width: parent.width - 24
        height: parent.height
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: holder.width
                height: holder.height
                radius: 20
            }
        }
    }
}
