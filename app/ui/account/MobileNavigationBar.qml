import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The classic skin's bottom bar of the account shell: home, plans, the user centre and, with the logs flag, the
// logs. The router says which destination is highlighted and what selecting one does.
Pane {
    id: root

    property var router: null
    readonly property var items: root.router ? root.router.navItems : []
    readonly property int currentIndex: root.router ? Math.max(0, root.router.currentIndex) : 0

    padding: 0
    implicitHeight: 64
    background: Rectangle {
        color: KitColors.surface
        Rectangle {
            width: parent.width
            height: 1
            color: KitColors.divider
        }
    }

    contentItem: RowLayout {
        spacing: 0
        Repeater {
            model: root.items
            delegate: ItemDelegate {
                id: destination
                required property var modelData
                required property int index
                readonly property bool selected: index === root.currentIndex
                // Equal slots: a width that followed the label would set the tabs off centre.
                Layout.preferredWidth: root.availableWidth / Math.max(1, root.items.length)
                Layout.fillWidth: true
                Layout.fillHeight: true
                onClicked: if (root.router) root.router.selectDestination(index)
                contentItem: Column {
                    spacing: 2
                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 56
                        height: 28
                        // On the dark surface the selected icon alone is hard to tell apart: a tint of the accent
                        // marks it.
                        Rectangle {
                            anchors.fill: parent
                            radius: height / 2
                            visible: destination.selected && KitColors.dark
                            color: Qt.rgba(KitColors.primary.r, KitColors.primary.g, KitColors.primary.b, 0.14)
                        }
                        Label {
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: destination.selected && destination.modelData.selectedGlyph
                                  ? destination.modelData.selectedGlyph : destination.modelData.glyph
                            font.family: destination.modelData.iconFont
                            font.pixelSize: 22
                            color: destination.selected ? KitColors.primary : "grey"
                        }
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        textFormat: Text.PlainText
                        text: destination.modelData.label
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: destination.selected ? KitColors.primary : "grey"
                    }
                }
            }
        }
    }
}
