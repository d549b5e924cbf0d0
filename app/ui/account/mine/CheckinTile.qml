import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// The daily check-in chip of the account card; nothing is drawn while the model hides it.
Item {
    id: tile

    // A CheckinTileModel, or an object with the same members.
    property QtObject model: CheckinTileModel {}
    readonly property color ink: tile.model && tile.model.canCheckin ? KitColors.primary : KitColors.onSurfaceVariant

    visible: !!(tile.model && tile.model.visible)
    // The chip's width whether or not it is shown now, for a line that decides where to place it.
    readonly property real chipWidth: chip.implicitWidth
    implicitWidth: visible ? chip.implicitWidth : 0
    implicitHeight: visible ? chip.implicitHeight : 0

    Component.onCompleted: if (tile.model && tile.model.maybeProbe) tile.model.maybeProbe()

    ItemDelegate {
        id: chip
        objectName: "checkinChip"
        enabled: tile.model && tile.model.canCheckin && !tile.model.busy
        leftPadding: 8
        rightPadding: 8
        topPadding: 2
        bottomPadding: 2
        implicitHeight: 28
        background: Rectangle {
            radius: 14
            color: KitColors.alpha(tile.ink, chip.hovered ? 0x33 : 0x1F)
        }
        contentItem: Row {
            spacing: 4
            BusyIndicator {
                visible: tile.model && tile.model.busy
                running: visible
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                visible: !(tile.model && tile.model.busy)
                anchors.verticalCenter: parent.verticalCenter
                // gift / check circle
                textFormat: Text.PlainText
                text: tile.model && tile.model.checkedToday ? "\uF5E0" : "\uF2A1"
                font.family: "Material Design Icons"
                font.pixelSize: 16
                color: tile.ink
            }
            Label {
                visible: tile.model && tile.model.showLabel
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: AppLocalizations.checkinEntry
                font.pixelSize: 12
                color: tile.ink
            }
        }
        onClicked: tile.model.checkin()
        ToolTip.visible: hovered && tile.model && tile.model.tooltip.length > 0
        ToolTip.text: tile.model ? tile.model.tooltip : ""
        // The chip is disabled while it offers nothing; the tooltip still explains why.
        hoverEnabled: true
    }
    HoverHandler {
        id: hover
        enabled: !chip.enabled
    }
    ToolTip {
        visible: hover.hovered && tile.model && tile.model.tooltip.length > 0
        text: tile.model ? tile.model.tooltip : ""
    }
}
