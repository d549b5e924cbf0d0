// The network diagnostics after a run while connected: one polluted answer, the direct pass partly failing and the
// proxied pass through.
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
    implicitHeight: 1100
    model: QtObject {
        property string domain: "www.google.com"
        property string defaultDomain: "www.google.com"
        property bool running: false
        property bool hasStatus: true
        property string status: AppLocalizations.connectedFor("12m5s")
        property bool connected: true
        property bool canCopy: true
        property var dns: [
            { label: "A", ok: true, detail: "142.250.72.196", ms: 38 },
            { label: "AAAA", ok: false, detail: "fc00::1 [" + AppLocalizations.suspectedPollution + "]", ms: 38 }
        ]
        property var direct: [
            { label: "www.gstatic.com", ok: false, detail: "8000ms — " + AppLocalizations.timeout, ms: 0 },
            { label: "cp.cloudflare.com", ok: true, detail: "HTTP 204", ms: 212 },
            { label: "captive.apple.com", ok: true, detail: "HTTP 200", ms: 164 }
        ]
        property var proxied: [
            { label: "www.gstatic.com", ok: true, detail: "HTTP 204", ms: 301 },
            { label: "cp.cloudflare.com", ok: true, detail: "HTTP 204", ms: 288 },
            { label: "captive.apple.com", ok: true, detail: "HTTP 200", ms: 276 }
        ]
        function start() {}
        function copyReport() {}
    }
}
