import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A button with an icon of the icon font before its text; the text stays the button's own, so it is read and found
// as any button's.
Button {
    id: glyphButton

    property string glyph: ""
    // The ink of the style's own button text.
    readonly property color ink: !enabled ? Material.hintTextColor
                                          : flat && highlighted ? Material.accentColor
                                          : highlighted ? Material.primaryHighlightedTextColor : Material.foreground

    contentItem: Item {
        implicitWidth: glyphRow.implicitWidth
        implicitHeight: glyphRow.implicitHeight
        Row {
            id: glyphRow
            anchors.centerIn: parent
            spacing: 6
            Label {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: glyphButton.glyph
                font.family: "Material Design Icons"
                font.pixelSize: 18
                color: glyphButton.ink
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: glyphButton.text
                font: glyphButton.font
                color: glyphButton.ink
            }
        }
    }
}
