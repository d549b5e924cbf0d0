import QtQuick
import QtQuick.Controls
import Vesk

// The app's scroll bar: thumb and track always shown, 8 thick, radius 8, draggable, a click on the
// track scrolls. Thumb and track are ink of the current theme, so they show on dark pages too.
ScrollBar {
    id: root

    policy: ScrollBar.AlwaysOn
    interactive: true
    minimumSize: 0.05
    contentItem: Rectangle {
        implicitWidth: 8
        implicitHeight: 8
        radius: 8
        color: KitColors.alpha(KitColors.onSurface, root.pressed ? 153 : 102)
    }
    background: Rectangle {
        implicitWidth: 8
        implicitHeight: 8
        radius: 8
        color: KitColors.alpha(KitColors.onSurface, 20)
    }
}
