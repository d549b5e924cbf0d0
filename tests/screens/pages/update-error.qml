// A download whose digest did not match, with the way on through the browser.
import QtQuick
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: pageRoot
    Binding { target: KitColors; property: "dark"; value: pageRoot.Material.theme === Material.Dark }
    implicitWidth: 480
    implicitHeight: 640
    color: KitColors.surface
    UpdateErrorDialog {
        id: dialog
        // Shown at rest, so the picture never catches the entrance half-way.
        enter: Transition {}
        offerBrowser: true
        message: AppLocalizations.upgradeFailedDetail("Exception: " + AppLocalizations.updChecksumMismatch) + "\n\n" + AppLocalizations.updBrowserFallbackHint
    }
    Component.onCompleted: dialog.open()
}
