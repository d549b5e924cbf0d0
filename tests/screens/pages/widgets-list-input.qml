import QtQuick
import QtQuick.Controls.Material
import Vesk

// The list input page: a card per entry with its delete button, and the floating add button.
Rectangle {
    id: galleryRoot
    // The kit's colours follow the window's light or dark theme.
    Binding {
        target: KitColors
        property: "dark"
        value: galleryRoot.Material.theme === Material.Dark
    }
    anchors.fill: parent
    color: KitColors.surface

    ListInputPage {
        anchors.fill: parent
        title: AppLocalizations.bypassDomain
        items: ["localhost", "*.lan", "*.local", "*.localdomain", "10.*", "127.*", "172.16.*", "192.168.*"]
    }
}
