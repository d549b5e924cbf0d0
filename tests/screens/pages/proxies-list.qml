// The flat proxies list over the stand-in core's groups with their measured delays.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: shot
    implicitWidth: 900
    implicitHeight: 680
    color: KitColors.surface
    // The kit's colours follow the window's light or dark theme.
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }

    ProxiesListView { anchors.fill: parent; listModel: livePages.proxiesList }
}
