// The plans page with three plans, one with a badge, the address naming the second.
import QtQuick
import QtQuick.Controls.Material
import Vesk

PlansView {
    id: shot
    Binding { target: KitColors; property: "dark"; value: shot.Material.theme === Material.Dark }
    implicitWidth: 560
    implicitHeight: 900
    model: QtObject {
        property string view: "list"
        property string error: ""
        property string emptyText: ""
        property int filter: 0
        property var pickedPlanId: 2
        property int columns: 1
        // Two to a row at this width, as the page sets `columns`.
        property var cardRows: [
            [
                { id: 1, name: "Basic", badge: {}, hasPrice: true, priceAmount: "15.00", pricePeriod: AppLocalizations.periodMonth, traffic: "100GB", speed: AppLocalizations.vuzuziUnlimited, devices: "3 " + AppLocalizations.deviceUnit, description: "<ul><li>Streaming</li><li>Five regions</li></ul>", descriptionIsHtml: true },
                { id: 2, name: "Pro", badge: { text: "HOT", background: "#ffe8542f", textColor: "#ffffffff" }, hasPrice: true, priceAmount: "30.00", pricePeriod: AppLocalizations.periodMonth, traffic: "1.5TB", speed: "300 Mbps", devices: "5 " + AppLocalizations.deviceUnit, description: "<p>All regions, <strong>priority</strong> support</p>\n", descriptionIsHtml: false }
            ],
            [
                { id: 3, name: "Free trial", badge: { text: "NEW", background: "#ff1a7f37", textColor: "#ffffffff" }, hasPrice: false, priceAmount: "0.00", pricePeriod: AppLocalizations.periodMonth, traffic: "10GB", speed: "0 Mbps", devices: AppLocalizations.vuzuziUnlimited, description: "", descriptionIsHtml: false }
            ]
        ]
        function refresh() {}
        function buy(id) {}
        function openLink(url) {}
    }
}
