// The ticket list after a failed load.
import QtQuick
import QtQuick.Controls.Material
import Vesk

TicketPage {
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
        property string view: "error"
        property string error: "Connection timed out, please check your network"
        property bool refreshing: false
        property var tickets: []
        function refresh() {}
        function retry() {}
        function back() {}
        function openTicket(id) {}
    }
}
