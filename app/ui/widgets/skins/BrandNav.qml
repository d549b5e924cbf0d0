// The brand skin's bottom navigation: a full-width bar with a hairline on top, the selected icon in a solid circle.
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

Rectangle {
    id: nav
    property NavSlots slots: NavSlots {}
    property string brandText: VeskUi.buildBrandText()
    readonly property bool dark: Material.theme === Material.Dark
    readonly property var tones: VeskUi.palette(dark, Material.background, brandText)
    readonly property color ink: dark ? "white" : "#1B2140"

    implicitWidth: 400
    implicitHeight: Math.max(66, row.implicitHeight)
    color: dark ? "#141A2E" : "white"

    Rectangle {
        width: parent.width
        height: 1
        color: Qt.rgba(nav.ink.r, nav.ink.g, nav.ink.b, 0.06)
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.topMargin: 1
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
                solidActive: true
            }
        }
    }
}
