// Puts its children under the brand accents: with a brand colour the theme's primary and accent follow it. The
// home accents (accent, secondary, on-accent) are the `tones` entries homeAccent, homeSecondary and homeOnAccent.
// Without a brand colour the theme stays as it is.
import QtQuick
import QtQuick.Controls.Material
import Vesk

Item {
    id: scope
    default property alias content: holder.data
    property string brandText: VeskUi.buildBrandText()
    readonly property bool dark: Material.theme === Material.Dark
    readonly property var tones: VeskUi.palette(dark, Material.background, brandText)

    Item {
        id: holder
        anchors.fill: parent
        Material.primary: scope.tones.themeChanged ? scope.tones.themePrimary : scope.Material.primary
        Material.accent: scope.tones.themeChanged ? scope.tones.themePrimary : scope.Material.accent
    }
}
