// Saved nodes that cannot be read and a chain that is not in effect: the locked banner above the issue banner on
// the page, and the tappable banner as the account home shows it.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

Rectangle {
    id: shot
    implicitWidth: 480
    implicitHeight: 820
    color: KitColors.surface
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }

    QtObject {
        id: chain
        property bool locked: true
        property bool active: true
        property string entryName: "Old Line 07"
        property string exitName: "日本 JP 09"
        property bool pickerForEntry: true
        property var ownNodes: []
        property var providerNodes: []
        signal pickerRequested()
        signal pickerDone()
        function openPicker(entry) {}
        function pick(name) { return true }
        function clearSlot(entry) {}
        function removeNode(name) {}
        function discardLockedData() {}
    }
    QtObject {
        id: pageBanner
        property bool shown: true
        property bool tappable: false
        property string message: AppLocalizations.chainMissingEntry("Old Line 07") + "\n"
                                 + AppLocalizations.chainMissingExit("日本 JP 09") + "\n"
                                 + AppLocalizations.chainNotActiveReselect
        function open() {}
    }
    QtObject {
        id: homeBanner
        property bool shown: true
        property bool tappable: true
        property string message: AppLocalizations.chainExitInProvider("US Relay 12") + "\n"
                                 + AppLocalizations.chainNotActiveTapHint
        function open() {}
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ProxyChainIssueBanner {
            Layout.fillWidth: true
            model: homeBanner
            leftInset: 10
            topInset: 8
            rightInset: 10
        }
        ProxyChainView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            chain: chain
            banner: pageBanner
        }
    }
}
