// The plans page after a failed load.
import QtQuick
import QtQuick.Controls.Material
import Vesk

PlansView {
    id: shot
    Binding { target: KitColors; property: "dark"; value: shot.Material.theme === Material.Dark }
    implicitWidth: 420
    implicitHeight: 720
    model: QtObject {
        property string view: "error"
        property string error: AppLocalizations.loadFailed + ": 502 Bad Gateway"
        property string emptyText: ""
        property int filter: 0
        property var pickedPlanId: 0
        property var cardRows: []
        property int columns: 1
        function refresh() {}
        function buy(id) {}
        function openLink(url) {}
    }
}
