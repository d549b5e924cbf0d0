import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// A section's header: title (label-large, weight 600, 80 % opaque) and an optional subtitle on the left,
// the actions on the right, spaced by `space` (4) with 8 after the last.
Item {
    id: root

    property string title: ""
    property string subtitle: ""
    // Components of the actions.
    property var actions: []
    property real space: 4

    implicitHeight: row.implicitHeight + 24 + 8
    implicitWidth: row.implicitWidth + 16 + 8

    RowLayout {
        id: row
        x: 16
        y: 24
        width: parent.width - 16 - 8
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: root.title
                font.pixelSize: 14
                font.weight: 600
                color: KitColors.alpha(KitColors.onSurfaceVariant, 204)
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                visible: root.subtitle.length > 0
                textFormat: Text.PlainText
                text: root.subtitle
                font.pixelSize: 12
                color: KitColors.outline
                wrapMode: Text.Wrap
            }
        }
        Repeater {
            // Without actions the 8-wide end box still keeps the title off the edge.
            model: GenActions.spaced(root.actions, root.space)
            Loader {
                id: slot
                required property var modelData
                sourceComponent: typeof modelData === "number" ? gap : modelData
                Component {
                    id: gap
                    Item { implicitWidth: slot.modelData }
                }
            }
        }
    }
}
