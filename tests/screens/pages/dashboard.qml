// The real-time monitor over the traffic history and the stand-in core's connections.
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

    DashboardView { anchors.fill: parent; dashboard: livePages.dashboard }
}
