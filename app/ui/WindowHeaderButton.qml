import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// One button of the title bar: a glyph of the icon font on a 46 × 40 area that lights up under the pointer.
AbstractButton {
    id: button

    property string glyph: ""
    property int glyphSize: 18
    property color glyphColor: Material.foreground
    // Draws only the glyph's outline (the pin while not pinned).
    property bool outlined: false
    property color hoverColor: Material.theme === Material.Dark ? "#1FFFFFFF" : "#14000000"
    property color hoverGlyphColor: glyphColor

    implicitWidth: 46
    implicitHeight: 40
    hoverEnabled: true
    focusPolicy: Qt.NoFocus

    background: Rectangle {
        color: button.hovered || button.pressed ? button.hoverColor : "transparent"
    }
    contentItem: Text {
        textFormat: Text.PlainText
        text: button.glyph
        font.family: "Material Design Icons"
        font.pixelSize: button.glyphSize
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.outlined ? "transparent" : (button.hovered ? button.hoverGlyphColor : button.glyphColor)
        style: button.outlined ? Text.Outline : Text.Normal
        styleColor: button.glyphColor
    }
}
