import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// Before a new order: a recent order is still unpaid. Waiting is the main answer; cancelling is for an order that
// was not paid.
CommonDialog {
    id: root

    // A RecentPendingOrderDialogModel.
    property var model: null

    title: AppLocalizations.recentPendingOrderTitle

    Label {
        width: root.box.width
        textFormat: Text.PlainText
        text: root.model ? root.model.text : ""
        wrapMode: Text.Wrap
        color: KitColors.onSurfaceVariant
    }

    actions: [
        Button {
            flat: true
            text: AppLocalizations.recentPendingOrderCancel
            onClicked: root.finish(true)
        },
        Button {
            highlighted: true
            Material.foreground: KitColors.onPrimary
            Material.accent: KitColors.primary
            text: AppLocalizations.recentPendingOrderWait
            onClicked: root.finish(false)
        }
    ]
}
