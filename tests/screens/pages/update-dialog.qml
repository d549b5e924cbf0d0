// An optional update: version, release notes, the installer's digest and both buttons.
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
        model: QtObject {
            property bool forced: false
            property string versionText: "v1.4.0"
            property bool hasReleaseNotes: true
            property string releaseNotes: "1. Faster node switching\n2. 修复订阅更新偶发失败\n3. Smaller installer"
            property string digestText: "SHA-256: 9f86d081884c…"
            property bool busy: false
            signal closeRequested()
            function updateNow() {}
            function later() {}
            function markClosed() {}
        }
    }
    Component.onCompleted: dialog.open()
}
