import QtQuick
import QtQuick.Controls.Material
import Vesk

// The edit-text dialog with a refused value (its message under the field) and the reset button.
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

    InputDialog {
        id: dialog
        model: DialogKit.createInputModel(AppLocalizations.proxyPort, "7890", "7890",
                                          (text) => /^[0-9]+$/.test(text) ? undefined : "端口无效 Invalid port")
    }
    Component.onCompleted: {
        dialog.model.text = "78x90"
        dialog.open()
    }
}
