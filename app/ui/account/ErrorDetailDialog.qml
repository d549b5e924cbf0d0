import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The error-detail dialog after a failed sign-in: a warning badge, the title, the selectable error text and
// the buttons that close the dialog and export the diagnostic logs. Its ErrorDetailDialogModel decides.
CommonDialogPopup {
    id: root

    property var model: null

    padding: 24
    width: Math.min(400, (parent ? parent.width : 400) - 72)
    background: Rectangle {
        radius: 20
        color: KitColors.dialogBackground
    }
    onClosed: if (root.model) root.model.markClosed()

    contentItem: ColumnLayout {
        spacing: 12

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 56
            height: 56
            radius: 28
            color: Qt.rgba(0.9, 0.22, 0.21, 0.12)
            Label {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: "!"
                font.pixelSize: 28
                font.bold: true
                color: "#e53935"
            }
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            font.bold: true
            font.pixelSize: 18
            color: KitColors.onSurface
            textFormat: Text.PlainText
            text: root.model ? root.model.title : ""
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(220, detail.implicitHeight)
            clip: true
            TextEdit {
                id: detail
                width: root.availableWidth
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                horizontalAlignment: TextEdit.AlignHCenter
                color: KitColors.onSurfaceVariant
                text: root.model ? root.model.message : ""
            }
        }
        Button {
            Layout.fillWidth: true
            highlighted: true
            Material.accent: KitColors.primary
            text: root.model ? root.model.confirmText : ""
            onClicked: root.finish(true)
        }
        Button {
            Layout.fillWidth: true
            flat: true
            enabled: root.model ? !root.model.exporting : false
            text: root.model ? root.model.exportText : ""
            onClicked: root.model.exportLogs()
            // The download icon; a spinner in its place while the export runs.
            Label {
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.leftMargin: 12
                textFormat: Text.PlainText
                visible: root.model ? !root.model.exporting : false
                text: "\uF1DA"
                font.family: "Material Design Icons"
                font.pixelSize: 18
                color: KitColors.primary
            }
            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.leftMargin: 12
                width: 18
                height: 18
                visible: root.model ? root.model.exporting : false
                running: visible
            }
        }
    }
}
