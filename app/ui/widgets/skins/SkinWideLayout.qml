// The two-column home of the orb and brand skins: the top pieces and the connect area on the left, a panel
// (45 % of the width, 340 to 440) with the cards on the right. The connect area's diameter comes from
// VeskUi.wideConnectDiameter; its content is scaled down when it does not fit.
import QtQuick
import QtQuick.Controls
import Vesk

Item {
    id: layout
    property list<Component> topItems
    property Component center: null
    property list<Component> panelChildren
    // Transparent: no decoration.
    property color panelColor: "transparent"
    // Rounds the two left corners only.
    property real panelRadius: 0
    property bool panelShadow: false
    property real panelPadding: 16

    readonly property real panelWidth: VeskUi.widePanelWidth(width)
    readonly property real diameter: VeskUi.wideConnectDiameter(leftColumn.width, centerArea.height)

    Column {
        id: leftColumn
        width: layout.width - layout.panelWidth
        height: layout.height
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
            height: Math.max(0, parent.height - topColumn.height)
            SizedLoader {
                anchors.centerIn: parent
                diameter: layout.diameter
                sourceComponent: layout.center
                scale: item && item.implicitHeight > 0
                       ? Math.min(1, parent.height / item.implicitHeight, parent.width / Math.max(1, item.implicitWidth))
                       : 1
            }
        }
    }

    Item {
        id: panel
        x: leftColumn.width
        width: layout.panelWidth
        height: layout.height

        SoftShadow {
            anchors.fill: parent
            visible: layout.panelShadow
            color: Qt.rgba(0, 0, 0, 0.12)
            radius: layout.panelRadius
            blur: 24
            dy: -4
        }
        Rectangle {
            anchors.fill: parent
            color: layout.panelColor
            radius: layout.panelRadius
        }
        // Squares the right-hand corners again.
        Rectangle {
            anchors.right: parent.right
            width: layout.panelRadius
            height: parent.height
            visible: layout.panelRadius > 0
            color: layout.panelColor
        }
        Flickable {
            id: scroller
            anchors.fill: parent
            anchors.margins: layout.panelPadding
            contentWidth: width
            contentHeight: Math.max(height, cards.implicitHeight)
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: CommonAutoHiddenScrollBar {}
            clip: true
            Column {
                id: cards
                width: scroller.width
                y: Math.max(0, (scroller.contentHeight - implicitHeight) / 2)
                Repeater {
                    model: layout.panelChildren
                    Loader {
                        required property var modelData
                        width: cards.width
                        sourceComponent: modelData
                    }
                }
            }
        }
    }
}
