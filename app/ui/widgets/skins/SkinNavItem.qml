// One entry of the orb and brand navigation bars: an icon over its label, in a rounded pill when selected; in the
// solid style the selected icon sits white in a filled circle.
import QtQuick
import QtQuick.Controls
import Vesk

AbstractButton {
    id: entry
    // `icon`, an optional `activeIcon` (icon glyphs), an optional `iconFont` they are drawn in, and `label`.
    property var item: ({ icon: "", label: "" })
    property bool selected: false
    property color activeColor: "#29C9F2"
    property color inactiveColor: "#8B95A5"
    // Transparent: no pill.
    property color pillColor: "transparent"
    property bool solidActive: false

    readonly property string glyph: selected && item.activeIcon ? item.activeIcon : (item.icon || "")
    readonly property color iconColor: !selected ? inactiveColor : (solidActive ? "white" : activeColor)

    implicitHeight: 6 + 32 + 2 + label.implicitHeight + 6 + 12
    implicitWidth: 72
    Accessible.role: Accessible.Button
    Accessible.name: item.label || ""
    Accessible.checkable: true
    Accessible.checked: selected

    background: Rectangle {
        x: 4
        y: 6
        width: entry.width - 8
        height: entry.height - 12
        radius: 18
        color: entry.selected ? entry.pillColor : "transparent"
        Behavior on color { ColorAnimation { duration: 200 } }
        Rectangle {
            anchors.fill: parent
            radius: 18
            color: entry.activeColor
            opacity: entry.pressed ? 0.12 : 0
        }
    }
    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: 2
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 32
                height: 32
                Rectangle {
                    anchors.fill: parent
                    radius: 16
                    color: entry.activeColor
                    visible: entry.selected && entry.solidActive
                    Behavior on color { ColorAnimation { duration: 200 } }
                }
                Label {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: entry.glyph
                    font.family: entry.item.iconFont || entry.font.family
                    font.pixelSize: 22
                    color: entry.iconColor
                }
            }
            // One line; a label cut short shows in full on hover.
            TooltipText {
                id: label
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, entry.width - 16)
                horizontalAlignment: Text.AlignHCenter
                text: entry.item.label || ""
                font.pixelSize: 11
                font.weight: entry.selected ? Font.Bold : Font.Medium
                color: entry.selected ? entry.activeColor : entry.inactiveColor
            }
        }
    }
}
