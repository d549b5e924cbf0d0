import QtQuick
import QtQuick.Controls.Material
import Vesk

// The tools page with the sample profile and launch at start-up on.
Rectangle {
    id: pageRoot
    Binding { target: KitColors; property: "dark"; value: pageRoot.Material.theme === Material.Dark }
    implicitWidth: 480
    implicitHeight: 1500
    color: KitColors.surface
    ToolsView { anchors.fill: parent }
}
