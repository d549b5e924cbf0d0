import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// Edits an ordered list of texts it does not own: a card per entry (tap to edit, delete button, long
// press and drag to reorder), a floating add button; every change goes whole to changed(items).
FloatLayout {
    id: root

    property string title: ""
    property var items: []
    // entry -> shown text
    property var titleBuilder: function (entry) { return entry }
    Material.accent: KitColors.primary
    signal changed(var items)

    ListInputModel {
        id: listModel
        title: root.title
        items: root.items
        onChanged: (items) => root.changed(items)
    }

    floatingWidget: Component {
        FloatWrapper {
            RoundButton {
                text: "\uF415"
                font.family: "Material Design Icons"
                font.pixelSize: 24
                width: 56
                height: 56
                highlighted: true
                onClicked: listModel.add()
            }
        }
    }

    NullStatus {
        anchors.fill: parent
        visible: root.items.length === 0
        label: AppLocalizations.noData
    }
    ListView {
        id: list
        anchors.fill: parent
        visible: root.items.length > 0
        model: root.items
        spacing: 8
        footer: Item { height: 80 }
        boundsBehavior: Flickable.StopAtBounds

        delegate: Item {
            id: entry
            required property int index
            required property string modelData
            width: list.width
            height: card.height

            CommonCard {
                id: card
                x: 16
                width: parent.width - 32
                height: row.implicitHeight
                radius: 12
                pressAction: () => listModel.edit(entry.modelData)

                ProxyDecorator {
                    width: card.width
                    animation: drag.active ? 1 : 0
                    Behavior on animation { NumberAnimation { duration: 200 } }

                    ListItem {
                        id: row
                        width: card.width
                        title: root.titleBuilder(entry.modelData)
                        // The row takes the taps of the card it fills.
                        tapAction: card.pressAction
                        leftPadding: 16
                        rightPadding: 16
                        trailing: Component {
                            IconButton {
                                glyph: "\uF1C0"
                                onClicked: listModel.remove(entry.modelData)
                            }
                        }
                    }
                }
            }
            // Long press anywhere on the card, then drag: dropped where the pointer leaves it.
            DragHandler {
                id: drag
                target: null
                yAxis.enabled: true
                xAxis.enabled: false
                onActiveChanged: {
                    if (active)
                        return
                    const to = list.indexAt(10, entry.y + centroid.position.y)
                    if (to >= 0 && to !== entry.index)
                        listModel.reorder(entry.index, to > entry.index ? to + 1 : to)
                }
            }
        }
    }
}
