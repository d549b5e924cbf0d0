// The unlock check during a run: decided rows show their chip, the others a spinner; the button waits.
import QtQuick
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: shot
    implicitWidth: 420
    implicitHeight: 760
    color: KitColors.surface
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }

    UnlockCheckPage {
        anchors.fill: parent
        model: QtObject {
            property bool running: true
            property bool needConnect: false
            property string buttonKey: "unlockCheckRecheck"
            property var rows: [
                { title: "Netflix", titleKey: "", region: "", state: "idle", reasonKey: "", detail: "", busy: true },
                { title: "Disney+", titleKey: "", region: "", state: "failed", reasonKey: "unlockReasonBadResponse", detail: "", busy: false },
                { title: "YouTube Premium", titleKey: "", region: "", state: "idle", reasonKey: "", detail: "", busy: true },
                { title: "ChatGPT", titleKey: "", region: "JP", state: "available", reasonKey: "", detail: "", busy: false },
                { title: "Claude", titleKey: "", region: "JP", state: "available", reasonKey: "", detail: "", busy: false },
                { title: "Gemini", titleKey: "", region: "", state: "idle", reasonKey: "", detail: "", busy: true },
                { title: "TikTok", titleKey: "", region: "", state: "idle", reasonKey: "", detail: "", busy: true },
                { title: "Amazon Prime Video", titleKey: "", region: "", state: "idle", reasonKey: "", detail: "", busy: true },
                { title: "Spotify", titleKey: "", region: "", state: "idle", reasonKey: "", detail: "", busy: true },
                { title: "", titleKey: "unlockServiceBilibiliHkMcTw", region: "", state: "unavailable", reasonKey: "unlockReasonRegionUnsupported", detail: "", busy: false },
                { title: "", titleKey: "unlockServiceBahamut", region: "", state: "idle", reasonKey: "", detail: "", busy: true }
            ]
            function start() {}
        }
    }
}
