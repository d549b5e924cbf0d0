import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// Moves commission into the wallet: an amount up to what is available.
CommissionDialogFrame {
    id: dialog

    title: AppLocalizations.transferToWallet
    confirmText: AppLocalizations.confirmTransfer
    onConfirmed: dialog.model.confirm(amountField.text)

    Label {
        textFormat: Text.PlainText
        text: AppLocalizations.transferAmount
        font.pixelSize: 13
        color: KitColors.onSurfaceVariant
    }
    TextField {
        id: amountField
        objectName: "transferAmountField"
        Layout.fillWidth: true
        placeholderText: AppLocalizations.enterTransferAmount
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        rightPadding: 32
        Label {
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: "¥"
            color: KitColors.onSurfaceVariant
        }
    }
    Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: dialog.model ? AppLocalizations.maxTransferable(dialog.model.availableText) : ""
        font.pixelSize: 12
        color: KitColors.onSurfaceVariant
        elide: Text.ElideRight
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: AppLocalizations.transferNote
        font.pixelSize: 12
        color: KitColors.alpha(KitColors.onSurfaceVariant, 180)
    }
}
