// The orb skin's bottom navigation: a floating bar with curved corners, one entry per item.
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

Item {
    id: nav
    property NavSlots slots: NavSlots {}
    property string brandText: VeskUi.buildBrandText()
    readonly property bool dark: Material.theme === Material.Dark
    readonly property var tones: VeskUi.palette(dark, Material.background, brandText)
    readonly property color ink: dark ? "white" : "#1B2140"

    implicitWidth: 400
    implicitHeight: Math.max(64, row.implicitHeight) + 4 + 10

    SoftShadow {
        anchors.fill: bar
        color: nav.dark ? Qt.rgba(0, 0, 0, 0.35) : Qt.rgba(0.106, 0.129, 0.251, 0.08)
        radius: 24
        blur: 20
        dy: 6
    }
    Rectangle {
        id: bar
        y: 4
        width: Math.min(560, nav.width - 32)
        height: nav.height - 14
        anchors.horizontalCenter: parent.horizontalCenter
        radius: 24
        color: nav.dark ? "#1A2142" : "white"
        border.color: Qt.rgba(nav.ink.r, nav.ink.g, nav.ink.b, nav.dark ? 0.08 : 0.06)
        RowLayout {
            id: row
            anchors.fill: parent
            spacing: 0
            Repeater {
                model: nav.slots.items
                SkinNavItem {
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    item: modelData
                    selected: index === VeskUi.navSelectedIndex(nav.slots.currentIndex)
                    onClicked: nav.slots.select(index)
                    activeColor: nav.tones.navActive
                    inactiveColor: Qt.rgba(nav.ink.r, nav.ink.g, nav.ink.b, 0.45)
                    pillColor: Qt.rgba(nav.tones.primary.r, nav.tones.primary.g, nav.tones.primary.b, nav.dark ? 0.16 : 0.12)
                    solidActive: false
                }
            }
        }
    }
}
