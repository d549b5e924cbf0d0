import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// A failed update: what went wrong, and the way on through the browser. Finishes true for the browser.
CommonDialog {
    id: root

    property string message: ""
    property bool offerBrowser: false

    title: AppLocalizations.updDownloadFailed

    Label {
        width: root.box.width
        textFormat: Text.PlainText
        text: root.message
        wrapMode: Text.Wrap
        color: KitColors.onSurfaceVariant
    }

    actions: [
        Button {
            flat: true
            text: AppLocalizations.vuzuziHandleLater
            onClicked: root.finish(false)
        },
        Button {
            visible: root.offerBrowser
            highlighted: true
            Material.foreground: KitColors.onPrimary
            Material.accent: KitColors.primary
            text: AppLocalizations.updOpenInBrowser
            onClicked: root.finish(true)
        }
    ]
}
