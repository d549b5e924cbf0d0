import QtQuick
import QtQuick.Controls.Material
import Vesk

// The message box on the same frame.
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

    CommonDialog {
        id: dialog
        title: AppLocalizations.tip
        Text {
            width: dialog.box.width
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: KitColors.onSurface
            text: "内核未就绪或请求失败。The core is not ready or the request failed; try again in a moment."
        }
        actions: [
            IconButton { glyph: "\uF156" }
        ]
    }
    Component.onCompleted: dialog.open()
}
