// The proxies page with the route line strip, and its picker sheet opened.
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

    ProxiesView {
        anchors.fill: parent
        page: livePages.proxiesPage
        nodeLines: livePages.nodeLines
        Component.onCompleted: livePages.nodeLines.open()
    }
}
