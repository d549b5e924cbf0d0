// The classic skin's bottom bar of the account shell, with and without the logs entry.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Pane {
    implicitWidth: 420
    implicitHeight: 180
    padding: 0
    // The bar draws with the kit's colours, which the main window keeps to the theme.
    Binding { target: KitColors; property: "dark"; value: VeskColors.dark }
    // The router's destinations as it hands them to the bar: icon-font glyphs.
    readonly property string iconFont: "Material Design Icons"
    readonly property var entries: [
        { glyph: "\uF425", selectedGlyph: "\uF425", label: AppLocalizations.vuzuziHome, iconFont: iconFont },
        { glyph: "\uF111", selectedGlyph: "\uF110", label: AppLocalizations.vuzuziPlans, iconFont: iconFont },
        { glyph: "\uF013", selectedGlyph: "\uF004", label: AppLocalizations.userCenter, iconFont: iconFont },
        { glyph: "\uF279", selectedGlyph: "", label: AppLocalizations.logs, iconFont: iconFont }
    ]

    Column {
        anchors.fill: parent
        spacing: 16
        topPadding: 16
        MobileNavigationBar {
            width: parent.width
            router: QtObject {
                readonly property var navItems: entries.slice(0, 3)
                readonly property int currentIndex: 0
                function selectDestination(index) {}
            }
        }
        MobileNavigationBar {
            width: parent.width
            router: QtObject {
                readonly property var navItems: entries
                readonly property int currentIndex: 2
                function selectDestination(index) {}
            }
        }
    }
}
