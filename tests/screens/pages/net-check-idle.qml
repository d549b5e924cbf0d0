// The network diagnostics before the first run: the domain field, the buttons and the help.
import QtQuick
import QtQuick.Controls.Material
import Vesk

NetCheckPage {
    id: shot
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }
    implicitWidth: 420
    implicitHeight: 720
    model: QtObject {
        property string domain: "www.google.com"
        property string defaultDomain: "www.google.com"
        property bool running: true
        property bool hasStatus: true
        property string status: AppLocalizations.notConnected
        property bool connected: false
        property bool canCopy: false
        property var dns: []
        property var direct: []
        property var proxied: []
        function start() {}
        function copyReport() {}
    }
}
