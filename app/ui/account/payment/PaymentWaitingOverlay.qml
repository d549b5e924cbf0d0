import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The waiting overlay over the whole window while a payment runs: the step with its pulsing icon, and in the
// waiting step the cancel and "I've Paid" buttons. Its PaymentWaitingOverlayModel decides everything.
Item {
    id: root

    // A PaymentWaitingOverlayModel.
    property var model: null
    readonly property color tint: !model ? KitColors.primary
                                  : model.tint === "accent" ? KitColors.primary : model.tint

    anchors.fill: parent
    opacity: 0
    Component.onCompleted: fadeIn.start()
    NumberAnimation on opacity { id: fadeIn; running: false; from: 0; to: 1; duration: 800; easing.type: Easing.InOutQuad }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.5)
        // The pages below take no input while the overlay is up.
        MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons; onWheel: (w) => w.accepted = true }
    }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(360, root.width - 48)
        implicitHeight: column.implicitHeight + 48
        radius: 24
        color: KitColors.dialogBackground

        ColumnLayout {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 24
            spacing: 14

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 80
                implicitHeight: 80
                radius: 40
                color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.15)
                SequentialAnimation on scale {
                    running: root.model && root.model.step !== "paymentSuccess"
                    loops: Animation.Infinite
                    NumberAnimation { from: 0.8; to: 1.2; duration: 1200; easing.type: Easing.InOutQuad }
                    NumberAnimation { from: 1.2; to: 0.8; duration: 1200; easing.type: Easing.InOutQuad }
                }
                Label {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: root.model ? root.model.glyph : ""
                    font.family: "Material Design Icons"
                    font.pixelSize: 40
                    color: root.tint
                }
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: root.model ? root.model.title : ""
                font.bold: true
                font.pixelSize: 18
                wrapMode: Text.Wrap
                color: KitColors.onSurface
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: root.model ? root.model.description : ""
                wrapMode: Text.Wrap
                color: KitColors.onSurfaceVariant
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                visible: root.model && root.model.step === "paymentSuccess"
                textFormat: Text.PlainText
                text: "\uF5E0"
                font.family: "Material Design Icons"
                font.pixelSize: 36
                color: "#4CAF50"
            }
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                visible: !root.model || root.model.step !== "paymentSuccess"
                running: visible
                implicitWidth: 32
                implicitHeight: 32
                Material.accent: root.tint
            }
            RowLayout {
                Layout.fillWidth: true
                visible: root.model && root.model.step === "waitingPayment"
                spacing: 12
                Button {
                    Layout.fillWidth: true
                    flat: true
                    text: AppLocalizations.cancelPayment
                    onClicked: root.model.cancelPayment()
                }
                Button {
                    Layout.fillWidth: true
                    highlighted: true
                    Material.accent: KitColors.primary
                    enabled: root.model && !root.model.manualChecking
                    text: AppLocalizations.iHavePaid
                    onClicked: root.model.checkNow()
                }
            }
            Button {
                Layout.fillWidth: true
                visible: root.model && root.model.step === "paymentSuccess"
                highlighted: true
                Material.accent: "#4CAF50"
                text: AppLocalizations.vuzuziConfirm
                onClicked: root.model.confirmSuccess()
            }
        }
    }
}
