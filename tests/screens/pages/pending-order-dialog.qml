// Before a new order: a plan order placed 12 minutes ago is still unpaid.
import QtQuick
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: pageRoot
    Binding { target: KitColors; property: "dark"; value: pageRoot.Material.theme === Material.Dark }
    implicitWidth: 480
    implicitHeight: 640
    color: KitColors.surface
    RecentPendingOrderDialog {
        id: dialog
        model: QtObject {
            property string text: AppLocalizations.recentPendingOrderKindLine(AppLocalizations.recentPendingOrderKindPlan + "「Pro」") + "\n\n" + AppLocalizations.recentPendingOrderBody("12", "15.00")
        }
    }
    Component.onCompleted: dialog.open()
}
