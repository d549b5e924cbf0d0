// The transfer of commission to the wallet, ¥300.00 available.
import QtQuick
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: pageRoot
    Binding { target: KitColors; property: "dark"; value: pageRoot.Material.theme === Material.Dark }
    implicitWidth: 480
    implicitHeight: 640
    color: KitColors.surface
    TransferDialog {
        id: dialog
        model: QtObject {
            property string phase: "idle"
            property string statusText: AppLocalizations.maxTransferable("300.00")
            property string availableText: "300.00"
            signal closeRequested()
            function confirm(t) {}
        }
    }
    Component.onCompleted: dialog.open()
}
