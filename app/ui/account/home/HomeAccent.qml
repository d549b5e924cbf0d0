import QtQuick
import QtQuick.Controls.Material
import Vesk

// The home accents the skins put around the account home (accent, secondary, on-accent): the brand colour when
// one is set, else the brand cyan, violet and white. Widgets of the home read them from here.
QtObject {
    property bool dark: false
    readonly property var tones: VeskUi.palette(dark, dark ? "#121A2B" : "#FFFFFF", VeskUi.buildBrandText())
    readonly property color accent: tones.homeAccent
    readonly property color secondary: tones.homeSecondary
    readonly property color onAccent: tones.homeOnAccent
}
