// The payment method selector for ¥20.00: a method with fees, one without, one whose limits refuse the amount
// (selected: the first).
import QtQuick
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: pageRoot
    Binding { target: KitColors; property: "dark"; value: pageRoot.Material.theme === Material.Dark }
    implicitWidth: 480
    implicitHeight: 640
    color: KitColors.surface
    PaymentMethodSelectorDialog {
        id: dialog
        model: QtObject {
            property bool noneAccepts: false
            property bool canConfirm: true
            property int selectedIndex: 0
            property var rows: [
                { name: "支付宝", iconUrl: "", feeLine: AppLocalizations.vuzuziHandlingFee + " ¥0.60  ·  " + AppLocalizations.amountDue + " ¥20.60", rangeLine: "", accepts: true, selected: true },
                { name: "Credit", iconUrl: "", feeLine: "", rangeLine: "", accepts: true, selected: false },
                { name: "USDT", iconUrl: "", feeLine: AppLocalizations.vuzuziHandlingFee + " ¥0.20  ·  " + AppLocalizations.amountDue + " ¥20.20", rangeLine: AppLocalizations.paymentMethodAmountRange("¥50.00 ~ ¥5000.00"), accepts: false, selected: false }
            ]
            function select(i) {}
        }
    }
    Component.onCompleted: dialog.open()
}
