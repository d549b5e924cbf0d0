import QtQuick
import QtQuick.Controls
import Vesk

// Leaving the override editor with unsaved edits: save and leave, leave without saving, or stay with the edits.
CommonDialog {
    id: root

    title: AppLocalizations.tip

    Label {
        width: root.box.width
        textFormat: Text.PlainText
        text: AppLocalizations.saveChanges
        wrapMode: Text.Wrap
        color: KitColors.onSurfaceVariant
    }

    actions: [
        Button {
            flat: true
            text: AppLocalizations.cancel
            onClicked: root.finish("stay")
        },
        Button {
            flat: true
            text: AppLocalizations.exit
            onClicked: root.finish("discard")
        },
        Button {
            flat: true
            text: AppLocalizations.save
            onClicked: root.finish("save")
        }
    ]
}
