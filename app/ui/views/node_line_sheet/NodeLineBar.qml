import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The route line strip at the top of the proxies page; a tap opens the picker sheet. Without any line it takes no
// space.
Item {
    id: bar

    // Given by the page; the strip draws nothing without it.
    property NodeLineModel lines: null

    implicitWidth: 480
    implicitHeight: lines && lines.available ? strip.implicitHeight : 0
    visible: implicitHeight > 0

    ItemDelegate {
        id: strip
        anchors.fill: parent
        visible: bar.lines !== null
        leftPadding: 16
        rightPadding: 16
        topPadding: 10
        bottomPadding: 10
        onClicked: bar.lines.open()
        background: Rectangle {
            color: strip.pressed || strip.hovered ? KitColors.alpha(KitColors.onSurface, 20) : "transparent"
            Rectangle {
                anchors.fill: parent
                z: -1
                color: KitColors.surfaceContainerLow
            }
        }
        contentItem: RowLayout {
            spacing: 0
            Label {
                textFormat: Text.PlainText
                text: "\uF46A"
                font.family: "Material Design Icons"
                font.pixelSize: 20
                color: bar.lines && bar.lines.hasSelection ? KitColors.primary : KitColors.onSurfaceVariant
            }
            Label {
                Layout.leftMargin: 10
                textFormat: Text.PlainText
                text: AppLocalizations.nodeLine
                font.pixelSize: 14
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
            Label {
                Layout.maximumWidth: Math.max(0, strip.availableWidth - 140)
                textFormat: Text.PlainText
                text: bar.lines ? bar.lines.selectionText : ""
                font.pixelSize: 14
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
                color: bar.lines && bar.lines.hasSelection ? KitColors.primary : KitColors.onSurfaceVariant
            }
            Label {
                Layout.leftMargin: 4
                textFormat: Text.PlainText
                text: "\uF140"
                font.family: "Material Design Icons"
                font.pixelSize: 20
                color: KitColors.onSurfaceVariant
            }
        }
    }

    Connections {
        target: bar.lines
        ignoreUnknownSignals: true
        function onSheetRequested() { sheet.open() }
        function onSheetDone() { sheet.close() }
    }

    NodeLineSheet {
        id: sheet
        lines: bar.lines
    }
}
