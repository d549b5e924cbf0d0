// The payment waiting overlay while the order is watched, over an order history.
import QtQuick
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: pageRoot
    Binding { target: KitColors; property: "dark"; value: pageRoot.Material.theme === Material.Dark }
    implicitWidth: 420
    implicitHeight: 720
    color: KitColors.surface
    PaymentWaitingOverlay {
        model: QtObject {
            property string step: "waitingPayment"
            property string title: AppLocalizations.vuzuziWaitingPaymentCompletion
            property string description: AppLocalizations.paymentPageOpenedNotice
            property string glyph: "\uF150"
            property string tint: "#9C27B0"
            property bool manualChecking: false
            property string tradeNo: "2026100123"
            function checkNow() {}
            function cancelPayment() {}
            function confirmSuccess() {}
        }
    }
}
