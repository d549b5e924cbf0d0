import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// Asked before a payment under way is cancelled: an orange title band, the warning and the two answers. Tapping
// outside answers nothing, which keeps the payment.
CommonDialogPopup {
    id: root

    padding: 0
    width: Math.min(400, (parent ? parent.width : 400) - 48)
    background: Rectangle {
        radius: 20
        color: KitColors.dialogBackground
        clip: true
    }

    contentItem: ColumnLayout {
        spacing: 0
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: titleRow.implicitHeight + 32
            radius: 20
            color: "#FF9800"
            // Square lower corners: only the dialog's top is rounded.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 20
                color: "#FF9800"
            }
            RowLayout {
                id: titleRow
                anchors.fill: parent
                anchors.margins: 16
                spacing: 10
                Label {
                    textFormat: Text.PlainText
                    text: "\uF026"
                    font.family: "Material Design Icons"
                    font.pixelSize: 24
                    color: "white"
                }
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: AppLocalizations.confirmCancelOrder
                    font.bold: true
                    font.pixelSize: 17
                    color: "white"
                    wrapMode: Text.Wrap
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.margins: 16
            implicitHeight: warning.implicitHeight + 24
            radius: 12
            color: Qt.rgba(1, 0.6, 0, KitColors.dark ? 0.16 : 0.10)
            RowLayout {
                id: warning
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10
                Label {
                    Layout.alignment: Qt.AlignTop
                    textFormat: Text.PlainText
                    text: "\uF2FD"
                    font.family: "Material Design Icons"
                    font.pixelSize: 20
                    color: "#FF9800"
                }
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: AppLocalizations.cancelOrderWarning
                    wrapMode: Text.Wrap
                    color: KitColors.onSurface
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.topMargin: 0
            spacing: 12
            Button {
                Layout.fillWidth: true
                flat: true
                text: AppLocalizations.vuzuziReturn
                onClicked: root.finish(false)
            }
            Button {
                Layout.fillWidth: true
                highlighted: true
                Material.accent: "#FF9800"
                text: AppLocalizations.continueCancel
                onClicked: root.finish(true)
            }
        }
    }
}
