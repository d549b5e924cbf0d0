// The exit picker over the proxy-chain page: own nodes first, the entry's node greyed out where it appears.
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

    QtObject {
        id: chain
        property bool locked: false
        property bool active: false
        property string entryName: "香港 HK 01"
        property string exitName: ""
        property bool pickerForEntry: false
        property var ownNodes: [
            { name: "My Tokyo VPS", subtitle: "VLESS · 203.0.113.7", disabled: false },
            { name: "Home SOCKS", subtitle: "SOCKS5 · 198.51.100.20", disabled: false }
        ]
        property var providerNodes: [
            { name: "香港 HK 01", disabled: true },
            { name: "日本 JP 02", disabled: false },
            { name: "新加坡 SG 01", disabled: false },
            { name: "美国 US 03", disabled: false },
            { name: "My Tokyo VPS", disabled: true }
        ]
        signal pickerRequested()
        signal pickerDone()
        function openPicker(entry) { pickerRequested() }
        function pick(name) { return true }
        function clearSlot(entry) {}
        function removeNode(name) {}
        function discardLockedData() {}
    }
    QtObject {
        id: banner
        property bool shown: false
        property bool tappable: false
        property string message: ""
        function open() {}
    }

    ProxyChainView {
        anchors.fill: parent
        chain: chain
        banner: banner
        Component.onCompleted: chain.openPicker(false)
    }
}
