// A forced update without release notes or digest: no way to put it off.
import QtQuick
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: pageRoot
    Binding { target: KitColors; property: "dark"; value: pageRoot.Material.theme === Material.Dark }
    implicitWidth: 480
    implicitHeight: 640
    color: KitColors.surface
    UpdateDialog {
        id: dialog
        // Shown at rest, so the picture never catches the entrance half-way.
        enter: Transition {}
        dismissible: false
        model: QtObject {
            property bool forced: true
            property string versionText: "v2.0.0"
            property bool hasReleaseNotes: false
            property string releaseNotes: ""
            property string digestText: ""
            property bool busy: false
            signal closeRequested()
            function updateNow() {}
            function later() {}
            function markClosed() {}
        }
    }
    Component.onCompleted: dialog.open()
}
