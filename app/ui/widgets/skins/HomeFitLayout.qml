// The single-column home: the top pieces, a square connect area taking the height left over, and the bottom part,
// scrolling when the window is too small. The connect area's diameter comes from VeskUi.fitConnectDiameter and
// its content is scaled down when it does not fit.
import QtQuick
import QtQuick.Controls
import Vesk

Flickable {
    id: layout
    property list<Component> topItems
    property Component bottomPart: null
    property Component center: null
    property bool compact: false

    readonly property real diameter: VeskUi.fitConnectDiameter(width, height - topColumn.height - bottomLoader.height, compact)

    contentWidth: width
    // Scrolls only when the pieces leave less than the smallest connect area (shrunk by 0.8); any extra height
    // goes to the connect area.
    readonly property real minimumCenter: VeskUi.fitConnectSlotHeight()
    contentHeight: Math.max(height, topColumn.height + bottomLoader.height + minimumCenter)
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: CommonAutoHiddenScrollBar {}
    clip: true

    Column {
        id: column
        width: layout.width
        height: layout.contentHeight

        Column {
            id: topColumn
            width: parent.width
            Repeater {
                model: layout.topItems
                Loader {
                    required property var modelData
                    width: topColumn.width
                    sourceComponent: modelData
                }
            }
        }
        Item {
            id: centerArea
            width: parent.width
            height: Math.max(layout.minimumCenter, column.height - topColumn.height - bottomLoader.height)
            SizedLoader {
                id: centerLoader
                anchors.centerIn: parent
                diameter: layout.diameter
                sourceComponent: layout.center
                scale: item && item.implicitHeight > 0
                       ? Math.min(1, Math.max(0, parent.height) / item.implicitHeight, parent.width / Math.max(1, item.implicitWidth))
                       : 1
            }
        }
        Loader {
            id: bottomLoader
            width: parent.width
            sourceComponent: layout.bottomPart
        }
    }
}
