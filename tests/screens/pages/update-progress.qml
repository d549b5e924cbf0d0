// The installer download at 42 %.
import QtQuick
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: pageRoot
    Binding { target: KitColors; property: "dark"; value: pageRoot.Material.theme === Material.Dark }
    implicitWidth: 480
    implicitHeight: 640
    color: KitColors.surface
    UpdateProgressDialog {
        id: dialog
        dismissible: false
        // Shown at rest: the bar's first frames can leave the harness a quiet gap before the entrance ends.
        enter: Transition {}
        model: QtObject {
            property real value: 0.42
            property string text: AppLocalizations.updDownloading + " 42%"
            signal closeRequested()
            function cancel() {}
        }
    }
    Component.onCompleted: dialog.open()
}
