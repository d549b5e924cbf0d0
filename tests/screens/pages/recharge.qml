// The top-up page with the ¥100 preset selected.
import QtQuick
import QtQuick.Controls.Material
import Vesk

RechargePage {
    id: shot
    Binding { target: KitColors; property: "dark"; value: shot.Material.theme === Material.Dark }
    implicitWidth: 420
    implicitHeight: 760
    model: QtObject {
        property string balance: "¥12.50"
        property var presets: [10, 50, 100, 200, 500, 1000]
        property int selectedPreset: 2
        property string amountText: "100"
        property string amountPattern: "^\\d{0,7}([.]\\d{0,2})?$"
        property bool processing: false
        function selectPreset(i) {}
        function editAmount(t) { return true }
        function recharge() {}
    }
}
