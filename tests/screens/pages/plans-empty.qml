// The plans page under the recurring filter when the panel sells only one-time plans.
import QtQuick
import QtQuick.Controls.Material
import Vesk

PlansView {
    id: shot
    Binding { target: KitColors; property: "dark"; value: shot.Material.theme === Material.Dark }
    implicitWidth: 420
    implicitHeight: 720
    model: QtObject {
        property string view: "filteredEmpty"
        property string error: ""
        property string emptyText: AppLocalizations.noPeriodicPlans
        property int filter: 1
        property var pickedPlanId: 0
        property var cardRows: []
        property int columns: 1
        function refresh() {}
        function buy(id) {}
        function openLink(url) {}
    }
}
