// The unlock check after a run: every outcome, regions, reasons and the footer.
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
            property bool running: false
            property bool needConnect: false
            property string buttonKey: "unlockCheckRecheck"
            property var rows: [
                { title: "Netflix", titleKey: "", region: "US", state: "available", reasonKey: "", detail: "", busy: false },
                { title: "Disney+", titleKey: "", region: "SG", state: "partial", reasonKey: "unlockReasonComingSoon", detail: "", busy: false },
                { title: "YouTube Premium", titleKey: "", region: "", state: "failed", reasonKey: "unlockReasonHttpStatus", detail: "429", busy: false },
                { title: "ChatGPT", titleKey: "", region: "US", state: "available", reasonKey: "", detail: "", busy: false },
                { title: "Claude", titleKey: "", region: "HK", state: "unavailable", reasonKey: "unlockReasonRegionUnsupported", detail: "", busy: false },
                { title: "Gemini", titleKey: "", region: "USA", state: "available", reasonKey: "", detail: "", busy: false },
                { title: "TikTok", titleKey: "", region: "", state: "failed", reasonKey: "unlockReasonTimeout", detail: "", busy: false },
                { title: "Amazon Prime Video", titleKey: "", region: "", state: "unavailable", reasonKey: "unlockReasonIpBanned", detail: "", busy: false },
                { title: "Spotify", titleKey: "", region: "US", state: "available", reasonKey: "", detail: "", busy: false },
                { title: "", titleKey: "unlockServiceBilibiliHkMcTw", region: "", state: "failed", reasonKey: "unlockReasonNetwork", detail: "", busy: false },
                { title: "", titleKey: "unlockServiceBahamut", region: "TW", state: "available", reasonKey: "", detail: "", busy: false }
            ]
            function start() {}
        }
    }
}
