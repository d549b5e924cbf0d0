import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// The back arrow in the header of a page stacked over another: the page beneath returns.
IconButton {
    // Through a property of its own: a binding of the attached name straight to the texts' singleton reads undefined
    // in the compiled file.
    readonly property string spokenName: AppLocalizations.vuzuziReturn

    glyph: "\uF04D"
    Accessible.name: spokenName
    Material.foreground: KitColors.onSurface
    onClicked: navigation.back()

    PageBack {
        id: navigation
    }
}
