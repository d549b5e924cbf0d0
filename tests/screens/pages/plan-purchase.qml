// The purchase page of a plan with four periods, a 10 % coupon applied, a VIP discount, part of the price paid
// from the balance and the note of a plan change.
import QtQuick
import QtQuick.Controls.Material
import Vesk

PlanPurchasePage {
    id: shot
    Binding { target: KitColors; property: "dark"; value: shot.Material.theme === Material.Dark }
    implicitWidth: 480
    implicitHeight: 1100
    model: QtObject {
        property string view: "ready"
        property string planName: "Pro"
        property string trafficText: "500GB"
        property string speedText: "300Mbps"
        property var periods: [
            { period: "month_price", label: AppLocalizations.vuzuziMonthlyPayment, price: "¥30.00", shownPrice: "¥27.00", struck: true, selected: true },
            { period: "quarter_price", label: AppLocalizations.vuzuziQuarterlyPayment, price: "¥85.00", shownPrice: "¥85.00", struck: false, selected: false },
            { period: "year_price", label: AppLocalizations.vuzuziYearlyPayment, price: "¥300.00", shownPrice: "¥300.00", struck: false, selected: false },
            { period: "reset_price", label: AppLocalizations.resetPackage, price: "¥5.00", shownPrice: "¥5.00", struck: false, selected: false }
        ]
        property string selectedPeriod: "month_price"
        property bool couponEnabled: true
        property string couponText: "SAVE10"
        property bool couponChecking: false
        property string couponState: "valid"
        property string couponError: ""
        property string couponBadge: "-¥3.00"
        property bool showSummary: true
        property var summaryRows: [
            { label: AppLocalizations.priceOriginal, amount: "¥30.00", struck: true, discount: false },
            { label: AppLocalizations.priceDiscount, amount: "-¥3.00", struck: false, discount: true },
            { label: AppLocalizations.vipDiscountRow("5"), amount: "-¥1.35", struck: false, discount: true },
            { label: AppLocalizations.priceAfterDiscount, amount: "¥25.65", struck: false, discount: false }
        ]
        property string amountDue: "¥13.15"
        property string balanceLine: "(" + AppLocalizations.balanceApplied + " ¥12.50)"
        property bool planChange: true
        property bool canPurchase: true
        property bool processing: false
        function back() {}
        function selectPeriod(p) {}
        function validateCoupon() {}
        function purchase() {}
    }
}
