import QtQuick
import QtQuick.Controls
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Vesk

// The route picker: a modal bottom sheet with the default route and one option per line; hosts are masked.
Popup {
    id: sheet

    property NodeLineModel lines: null

    parent: Overlay.overlay
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 640) : 0
    x: parent ? (parent.width - width) / 2 : 0
    height: Math.min(content.implicitHeight, parent ? parent.height * 9 / 16 : 0)
    y: parent ? parent.height - height : 0

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.54) }

    background: Rectangle {
        color: KitColors.dialogBackground
        radius: 28
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 28
            color: parent.color
        }
    }

    contentItem: Flickable {
        clip: true
        contentHeight: content.implicitHeight
        ColumnLayout {
            id: content
            width: sheet.availableWidth
            spacing: 0
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                Layout.bottomMargin: 12
                implicitWidth: 32
                implicitHeight: 4
                radius: 2
                color: KitColors.onSurfaceVariant
                opacity: 0.4
            }
            Label {
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                textFormat: Text.PlainText
                text: AppLocalizations.nodeLine
                font.pixelSize: 16
                font.weight: Font.Medium
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.topMargin: 4
                Layout.bottomMargin: 8
                textFormat: Text.PlainText
                text: AppLocalizations.nodeLineHint
                font.pixelSize: 12
                color: KitColors.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            // The control, not the kit's settings-row descriptor of the same name.
            Controls.RadioDelegate {
                objectName: "nodeLineOption"
                Layout.fillWidth: true
                checked: sheet.lines !== null && sheet.lines.groupValue === ""
                text: AppLocalizations.nodeLineDefault
                contentItem: Column {
                    Label { textFormat: Text.PlainText; text: AppLocalizations.nodeLineDefault; font.pixelSize: 16 }
                    Label {
                        textFormat: Text.PlainText
                        text: AppLocalizations.nodeLineDefaultDesc
                        font.pixelSize: 12
                        color: KitColors.onSurfaceVariant
                    }
                }
                onClicked: sheet.lines.pick(-1)
            }
            Repeater {
                model: sheet.lines ? sheet.lines.sheetLines : []
                delegate: Controls.RadioDelegate {
                    required property int index
                    required property var modelData
                    objectName: "nodeLineOption"
                    Layout.fillWidth: true
                    checked: sheet.lines.groupValue === modelData.host
                    text: modelData.name
                    contentItem: Column {
                        Label { textFormat: Text.PlainText; text: modelData.name; font.pixelSize: 16 }
                        Label { textFormat: Text.PlainText; text: modelData.masked; font.pixelSize: 12; color: KitColors.onSurfaceVariant }
                    }
                    onClicked: sheet.lines.pick(index)
                }
            }
            Item { implicitHeight: 8 }
        }
    }
}
