// The proxy-chain page with an active chain: a provider node as the entry, an own node as the exit.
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
        property bool active: true
        property string entryName: "香港 HK 01"
        property string exitName: "My Tokyo VPS"
        property bool pickerForEntry: true
        property var ownNodes: [{ name: "My Tokyo VPS", subtitle: "VLESS · 203.0.113.7", disabled: false }]
        property var providerNodes: [{ name: "香港 HK 01", disabled: false }]
        signal pickerRequested()
        signal pickerDone()
        function openPicker(entry) {}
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
    }
}
