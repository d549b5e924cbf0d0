// The traffic log with three daily records.
import QtQuick
import QtQuick.Controls.Material
import Vesk

SubscriptionPage {
    id: shot
    // The kit colours follow the picture's theme, as the client's theme sets them.
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }
    implicitWidth: 420
    implicitHeight: 760
    model: QtObject {
        property bool loading: false
        property string error: ""
        property string view: "list"
        property var logs: [
            { date: "2026-12-15", rate: AppLocalizations.trafficRateLabel("1"), upload: "312 MB", download: "4.87 GB", total: "5.17 GB" },
            { date: "2026-12-14", rate: AppLocalizations.trafficRateLabel("1.5"), upload: "1.50 KB", download: "10.0 GB", total: "10.0 GB" },
            { date: "2026-12-13", rate: AppLocalizations.trafficRateLabel("2"), upload: "0 B", download: "0 B", total: "0 B" }
        ]
        function fetchLogs() {}
    }
}
