// The DNS query page with the stand-in core's answers for a domain.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: shot
    implicitWidth: 480
    implicitHeight: 420
    color: KitColors.surface
    // The kit's colours follow the window's light or dark theme.
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }

    DnsQueryView { anchors.fill: parent; dns: livePages.dnsQuery }
}
