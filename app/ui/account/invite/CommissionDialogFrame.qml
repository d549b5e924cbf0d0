import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The frame both commission dialogs share: a title, a status icon and line that cross-fade with the dialog's
// phase, the inputs and the two actions, which show only while the dialog is idle. Closes when the model asks.
CommonDialogPopup {
    id: root

    // A TransferDialogModel or WithdrawDialogModel, or an object with the same members.
    property var model: null
    property string title
    property string confirmText
    default property alias inputs: inputColumn.data
    readonly property bool idle: !root.model || root.model.phase === "idle"

    signal confirmed()

    width: Math.min(400, (parent ? parent.width : 400) - 48)
    Material.accent: KitColors.primary
    background: Rectangle {
        radius: 28
        color: KitColors.dialogBackground
    }

    Connections {
        target: root.model
        function onCloseRequested() { root.finish(true) }
    }

    contentItem: ColumnLayout {
        spacing: 14
        Label {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: root.title
            font.pixelSize: 22
            color: KitColors.onSurface
            elide: Text.ElideRight
        }
        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 56
            implicitHeight: 56
            Label {
                anchors.centerIn: parent
                opacity: root.model && root.model.phase === "done" ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 300 } }
                textFormat: Text.PlainText
                text: "\uF5E0"
                font.family: "Material Design Icons"
                font.pixelSize: 52
                color: "#4CAF50"
            }
            BusyIndicator {
                anchors.centerIn: parent
                opacity: root.model && root.model.phase === "busy" ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 300 } }
                running: opacity > 0
            }
            Label {
                anchors.centerIn: parent
                opacity: root.idle ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 300 } }
                textFormat: Text.PlainText
                text: "\uF584"
                font.family: "Material Design Icons"
                font.pixelSize: 48
                color: KitColors.primary
            }
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.model ? root.model.statusText : ""
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: root.model && root.model.phase === "done" ? "#4CAF50" : KitColors.onSurface
        }
        ColumnLayout {
            id: inputColumn
            Layout.fillWidth: true
            visible: root.idle
            spacing: 10
        }
        RowLayout {
            Layout.fillWidth: true
            visible: root.idle
            spacing: 12
            Item { Layout.fillWidth: true }
            Button {
                text: AppLocalizations.cancel
                flat: true
                Material.foreground: KitColors.primary
                onClicked: root.finish(false)
            }
            Button {
                objectName: "commissionConfirm"
                text: root.confirmText
                highlighted: true
                Material.elevation: 0
                onClicked: root.confirmed()
            }
        }
    }
}
