import QtQuick
import QtQuick.Controls
import Vesk

// A round button with one glyph of the icon font.
ToolButton {
    property string glyph: ""

    text: glyph
    font.family: "Material Design Icons"
    font.pixelSize: 24
}
