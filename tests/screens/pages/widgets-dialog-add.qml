import QtQuick
import QtQuick.Controls.Material
import Vesk

// The edit-field dialog refusing an empty value.
Rectangle {
    id: galleryRoot
    // The kit's colours follow the window's light or dark theme.
    Binding {
        target: KitColors
        property: "dark"
        value: galleryRoot.Material.theme === Material.Dark
    }
    anchors.fill: parent
    color: KitColors.surface

    AddDialog {
        id: dialog
        model: DialogKit.createAddModel(AppLocalizations.bypassDomain, AppLocalizations.value, "", undefined)
    }
    Component.onCompleted: {
        dialog.model.submit()
        dialog.open()
    }
}
