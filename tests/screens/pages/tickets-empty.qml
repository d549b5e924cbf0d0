// The ticket list without tickets: the empty view and the new-ticket button.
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
        property string view: "empty"
        property string error: ""
        property bool refreshing: false
        property var tickets: []
        function refresh() {}
        function retry() {}
        function back() {}
        function openTicket(id) {}
    }
}
