// Puts its children under the brand accents: with a brand colour the theme's primary and accent follow it, and the
// home accents (accent, secondary, on-accent) reach them through the HomeAccentScope installed here.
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
    // The brand the home accents follow; a popup scope that leaves the theme alone still passes the build's.
    property string accentBrandText: brandText
    readonly property var accentTones: accentBrandText === brandText ? tones
                                                                     : VeskUi.palette(dark, Material.background, accentBrandText)

    HomeAccentScope {
        id: holder
        anchors.fill: parent
        accent: scope.accentTones.homeAccent
        secondary: scope.accentTones.homeSecondary
        onAccent: scope.accentTones.homeOnAccent
        Material.primary: scope.tones.themeChanged ? scope.tones.themePrimary : scope.Material.primary
        Material.accent: scope.tones.themeChanged ? scope.tones.themePrimary : scope.Material.accent
    }
}
