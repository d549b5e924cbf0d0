// The add-node sheet on its paste tab, over the proxy-chain page.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: shot
    implicitWidth: 480
    implicitHeight: 720
    color: KitColors.surface
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }

    ProxyChainView {
        anchors.fill: parent
        chain: ProxyChainPageModel {}
        banner: ProxyChainIssueBannerModel {}
    }
    AddNodeSheet {
        Component.onCompleted: open()
    }
}
