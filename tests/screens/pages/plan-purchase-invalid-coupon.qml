// The purchase page of a plan with two periods after a coupon failed to verify.
import QtQuick
import QtQuick.Controls.Material
import Vesk

PlanPurchasePage {
    id: shot
    Binding { target: KitColors; property: "dark"; value: shot.Material.theme === Material.Dark }
    implicitWidth: 420
    implicitHeight: 820
    model: QtObject {
        property string view: "ready"
        property string planName: "Basic"
        property string trafficText: "100GB"
        property string speedText: AppLocalizations.vuzuziUnlimited
        property var periods: [
            { period: "month_price", label: AppLocalizations.vuzuziMonthlyPayment, price: "¥15.00", shownPrice: "¥15.00", struck: false, selected: false },
            { period: "year_price", label: AppLocalizations.vuzuziYearlyPayment, price: "¥150.00", shownPrice: "¥150.00", struck: false, selected: true }
        ]
        property string selectedPeriod: "year_price"
        property bool couponEnabled: true
        property string couponText: "WELCOME"
        property bool couponChecking: false
        property string couponState: "invalid"
        property string couponError: AppLocalizations.vuzuziInvalidOrExpiredCoupon
        property string couponBadge: ""
        property bool showSummary: true
        property var summaryRows: []
        property string amountDue: "¥150.00"
        property string balanceLine: ""
        property bool planChange: false
        property bool canPurchase: true
        property bool processing: false
        function back() {}
        function selectPeriod(p) {}
        function validateCoupon() {}
        function purchase() {}
    }
}
