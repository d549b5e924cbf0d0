// The logs page over the core's and the client's lines, in the page frame the tools page opens it in: the frame's
// app bar carries the page's search and export.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: shot
    implicitWidth: 600
    implicitHeight: 700
    color: KitColors.surface
    // The kit's colours follow the window's light or dark theme.
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }

    CommonScaffold {
        anchors.fill: parent
        title: AppLocalizations.logs
        backButton: true
        LogsView { anchors.fill: parent; logs: livePages.logs }
    }
}
