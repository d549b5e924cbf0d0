import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// Asks the panel to pay commission out: a method and the account to pay to; the panel's staff review it.
CommissionDialogFrame {
    id: dialog

    title: AppLocalizations.withdrawCommission
    confirmText: AppLocalizations.submitRequest
    onConfirmed: dialog.model.submit(accountField.text)

    RowLayout {
        spacing: 6
        Label {
            textFormat: Text.PlainText
            text: "\uF19B"
            font.family: "Material Design Icons"
            font.pixelSize: 16
            color: KitColors.onSurfaceVariant
        }
        Label {
            textFormat: Text.PlainText
            text: AppLocalizations.withdrawMethod
            font.pixelSize: 13
            color: KitColors.onSurfaceVariant
        }
    }
    ComboBox {
        id: methodBox
        objectName: "withdrawMethodBox"
        Layout.fillWidth: true
        model: dialog.model ? dialog.model.methods : []
        currentIndex: dialog.model ? dialog.model.selectedIndex : -1
        displayText: currentIndex < 0 ? AppLocalizations.selectWithdrawMethod : currentText
        onActivated: function(index) { dialog.model.selectMethod(index) }
    }
    RowLayout {
        spacing: 6
        Label {
            textFormat: Text.PlainText
            text: "\uF004"
            font.family: "Material Design Icons"
            font.pixelSize: 16
            color: KitColors.onSurfaceVariant
        }
        Label {
            textFormat: Text.PlainText
            text: AppLocalizations.withdrawAccount
            font.pixelSize: 13
            color: KitColors.onSurfaceVariant
        }
    }
    TextField {
        id: accountField
        objectName: "withdrawAccountField"
        Layout.fillWidth: true
        placeholderText: AppLocalizations.enterYourAccount
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: AppLocalizations.withdrawNotice
        font.pixelSize: 12
        color: KitColors.alpha(KitColors.onSurfaceVariant, 180)
    }
}
