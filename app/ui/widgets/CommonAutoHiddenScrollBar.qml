import QtQuick
import QtQuick.Controls
import Vesk

// The same bar with the platform's visibility: the thumb shows while the list scrolls (or is held or hovered)
// and fades when it rests; no track.
CommonScrollBar {
    id: root

    policy: ScrollBar.AsNeeded
    hoverEnabled: true
    background: null
    contentItem: Rectangle {
        implicitWidth: 8
        implicitHeight: 8
        radius: 8
        color: KitColors.alpha(KitColors.onSurface, root.pressed ? 153 : 102)
        opacity: root.active && root.size < 1.0 ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: 200 }
        }
    }
}
