import QtQuick
import QtQuick.Controls.Material
import Vesk

// The network settings page; the sample stores a TUN MTU of 1500.
Rectangle {
    id: pageRoot
    Binding { target: KitColors; property: "dark"; value: pageRoot.Material.theme === Material.Dark }
    implicitWidth: 480
    implicitHeight: 980
    color: KitColors.surface
    NetworkListView { anchors.fill: parent }
}
