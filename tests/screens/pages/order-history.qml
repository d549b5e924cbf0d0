// The order history with an order of every state, a top-up among them.
import QtQuick
import QtQuick.Controls.Material
import Vesk

OrderPage {
    id: shot
    Binding { target: KitColors; property: "dark"; value: shot.Material.theme === Material.Dark }
    implicitWidth: 420
    implicitHeight: 900
    model: QtObject {
        property bool refreshing: false
        property string error: ""
        property string view: "list"
        property var orders: [
            { title: "Pro", statusLabel: AppLocalizations.orderStatusPending, statusColor: "#FF9800", periodLabel: AppLocalizations.periodMonth, amount: "¥ 15.00", created: "2026-12-16 09:12", tradeLine: AppLocalizations.orderNumberLabel + "2026100123", tradeNo: "2026100123", canPay: true },
            { title: "Pro", statusLabel: AppLocalizations.orderStatusActivating, statusColor: "#2196F3", periodLabel: AppLocalizations.periodQuarter, amount: "¥ 40.50", created: "2026-12-15 21:40", tradeLine: AppLocalizations.orderNumberLabel + "2026100122", tradeNo: "2026100122", canPay: false },
            { title: AppLocalizations.mineBalanceRecharge, statusLabel: AppLocalizations.orderStatusCompleted, statusColor: "#4CAF50", periodLabel: AppLocalizations.mineBalanceRecharge, amount: "¥ 100.00", created: "2026-12-10 08:03", tradeLine: AppLocalizations.orderNumberLabel + "2026100121", tradeNo: "2026100121", canPay: false },
            { title: "Basic", statusLabel: AppLocalizations.orderStatusCancelled, statusColor: "#9E9E9E", periodLabel: AppLocalizations.periodYear, amount: "¥ 9.90", created: "2026-11-02 17:55", tradeLine: AppLocalizations.orderNumberLabel + "2026100120", tradeNo: "2026100120", canPay: false },
            { title: "Basic", statusLabel: AppLocalizations.orderStatusOffset, statusColor: "#9C27B0", periodLabel: AppLocalizations.resetPackage, amount: "¥ 5.00", created: "2026-10-21 12:00", tradeLine: AppLocalizations.orderNumberLabel + "2026100119", tradeNo: "2026100119", canPay: false },
            { title: AppLocalizations.unknownPlan, statusLabel: AppLocalizations.orderStatusUnknown, statusColor: "#9E9E9E", periodLabel: AppLocalizations.periodUnknown, amount: "¥ 0.00", created: "", tradeLine: "", tradeNo: "", canPay: false }
        ]
        function refresh() {}
        function pay(row) {}
    }
}
