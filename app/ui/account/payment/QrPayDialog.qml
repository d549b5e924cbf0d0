import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The QR code of a payment: scanned with the payment app while the waiting overlay watches the order.
CommonDialog {
    id: root

    // A QrPayDialogModel.
    property var model: null

    title: AppLocalizations.scanQrToPay

    Item {
        width: root.box.width
        height: 232
        Rectangle {
            anchors.centerIn: parent
            width: 220
            height: 220
            radius: 8
            color: "white"
            QrCodeItem {
                anchors.fill: parent
                anchors.margins: 6
                text: root.model ? root.model.data : ""
            }
        }
    }
    Label {
        width: root.box.width
        topPadding: 8
        textFormat: Text.PlainText
        text: AppLocalizations.qrPayHint
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: KitColors.onSurfaceVariant
    }

    actions: [
        Button {
            flat: true
            text: AppLocalizations.copyLink
            onClicked: if (root.model) root.model.copyLink()
        },
        Button {
            flat: true
            text: AppLocalizations.close
            onClicked: root.close()
        }
    ]
}
