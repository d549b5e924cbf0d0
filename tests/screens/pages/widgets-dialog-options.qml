import QtQuick
import QtQuick.Controls.Material
import Vesk

// The pick-one dialog with the current choice far down a long list, scrolled into view.
Rectangle {
    id: page
    // The kit's colours follow the window's light or dark theme.
    Binding {
        target: KitColors
        property: "dark"
        value: page.Material.theme === Material.Dark
    }
    anchors.fill: parent
    color: KitColors.surface

    OptionsDialog {
        id: dialog
        model: DialogKit.createOptionsModel(AppLocalizations.logLevel,
            ["debug", "info", "warning", "error", "silent", "app", "跟踪 trace", "最详细 verbose", "关闭 off"], [], "最详细 verbose")
    }
    Component.onCompleted: dialog.open()
}
