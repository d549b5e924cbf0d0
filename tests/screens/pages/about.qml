// The about page with the running stand-in core's version.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: shot
    implicitWidth: 480
    implicitHeight: 640
    color: KitColors.surface
    // The kit's colours follow the window's light or dark theme.
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }

    AboutView { anchors.fill: parent; about: livePages.about }
}
