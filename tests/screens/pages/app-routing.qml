// The per-app routing page: a few programs, one whose outbound a subscription update removed.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: shot
    implicitWidth: 480
    implicitHeight: 560
    color: KitColors.surface
    // The kit's colours follow the window's light or dark theme.
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }

    AppRoutingView { anchors.fill: parent; routing: livePages.appRouting }
}
