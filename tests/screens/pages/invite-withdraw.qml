// The withdrawal request with the panel's two methods, USDT chosen.
import QtQuick
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: pageRoot
    Binding { target: KitColors; property: "dark"; value: pageRoot.Material.theme === Material.Dark }
    implicitWidth: 480
    implicitHeight: 720
    color: KitColors.surface
    WithdrawDialog {
        id: dialog
        model: QtObject {
            property string phase: "idle"
            property string statusText: AppLocalizations.withdrawableAmountLabel + "：¥300.00"
            property string availableText: "300.00"
            property var methods: ["支付宝", "USDT"]
            property int selectedIndex: 1
            signal closeRequested()
            function selectMethod(i) {}
            function submit(t) {}
        }
    }
    Component.onCompleted: dialog.open()
}
