import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// A filled tonal button: a soft fill of the primary colour under primary-coloured content, between a flat and a
// filled button in emphasis. With `glyph` set it is a round icon button of the icon font.
Button {
    id: root

    property string glyph: ""

    text: glyph
    flat: false
    highlighted: false
    font.capitalization: Font.MixedCase
    font.family: glyph.length > 0 ? "Material Design Icons" : Qt.application.font.family
    font.pixelSize: glyph.length > 0 ? 20 : 14
    Material.elevation: 0
    // Opaque: the style draws its elevation shadow under the fill, and a see-through fill lets that shadow grey the
    // button on a light surface.
    Material.background: Qt.tint(KitColors.surface, KitColors.alpha(KitColors.primary, 0x33))
    Material.foreground: KitColors.primary
    implicitWidth: glyph.length > 0 ? implicitHeight
                                    : Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                               implicitContentWidth + leftPadding + rightPadding)
}
