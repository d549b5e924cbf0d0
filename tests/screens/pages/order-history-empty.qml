// The order history of an account without orders.
import QtQuick
import QtQuick.Controls.Material
import Vesk

OrderPage {
    id: shot
    Binding { target: KitColors; property: "dark"; value: shot.Material.theme === Material.Dark }
    implicitWidth: 420
    implicitHeight: 720
    model: QtObject {
        property bool refreshing: false
        property string error: ""
        property string view: "empty"
        property var orders: []
        function refresh() {}
        function pay(row) {}
    }
}
