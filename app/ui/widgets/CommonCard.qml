import QtQuick
import QtQuick.Controls
import Vesk

// The card of the proxy and settings views. Without an action it takes no taps and shows no hover or
// press feedback. type: 0 plain (outlined), 1 filled.
AbstractButton {
    id: root

    property int type: 0
    property real radius: 12
    property bool isSelected: false
    property bool enterAnimated: false
    // Called on a tap; none makes the card inert.
    property var pressAction: null
    default property alias content: holder.data

    property real enterProgress: enterAnimated ? 0 : 1

    enabled: typeof pressAction === "function"
    hoverEnabled: enabled
    padding: 0
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    opacity: Math.min(1, enterProgress / 0.3)
    scale: 0.7 + 0.3 * Curves.cubic(0.0, 0.0, 0.2, 1.0, enterProgress)
    onClicked: if (typeof pressAction === "function") pressAction()

    NumberAnimation on enterProgress {
        running: root.enterAnimated
        from: 0; to: 1; duration: 300
        easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0.0, 0.58, 1.0, 1, 1]
    }

    background: Rectangle {
        radius: root.radius
        color: (KitColors.dark, KitColors.cardBackground(root.type, root.isSelected))
        border.width: root.type === 0 ? 1 : 0
        border.color: (KitColors.dark, KitColors.cardBorder(root.type, root.isSelected, root.hovered,
                                                              root.visualFocus, root.pressed))
    }
    contentItem: Item {
        id: holder
        clip: true
    }
}
