import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Templates as T
import Vesk

// The account pages' main action: a full-width cyan-to-violet button with the ink label. Without an action
// (`hasAction` false) it is disabled and pale; while `loading` it shows a spinner and ignores taps. It looks the same
// in both modes.
T.Button {
    id: button

    property bool hasAction: true
    property bool loading: false
    property string trailingGlyph: ""
    readonly property bool active: hasAction && !loading

    enabled: active
    implicitWidth: 240
    implicitHeight: 52
    Layout.fillWidth: true
    Layout.preferredHeight: 52
    padding: 0
    focusPolicy: Qt.StrongFocus

    background: Item {
        // Shadows only while the button can be pressed: layered outlines, which the first frame of the sign-in
        // screen draws without the offscreen passes and shaders of a glow effect.
        SoftShadow {
            objectName: "buttonShadow"
            anchors.fill: parent
            visible: button.enabled
            dy: 6
            radius: 14
            blur: 22
            color: Qt.rgba(0x29 / 255, 0xC9 / 255, 0xF2 / 255, 0.35)
        }
        SoftShadow {
            anchors.fill: parent
            visible: button.enabled
            spread: -6
            radius: 8
            blur: 26
            color: Qt.rgba(0x7C / 255, 0x5C / 255, 0xFF / 255, 0.28)
        }
        Rectangle {
            objectName: "buttonFill"
            anchors.fill: parent
            radius: 14
            opacity: button.enabled ? (button.down ? 0.85 : 1) : 0.35
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: VeskColors.brandCyan }
                GradientStop { position: 1; color: VeskColors.brandViolet }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: "transparent"
            border.width: button.visualFocus ? 2 : 0
            border.color: VeskColors.ink
            opacity: 0.4
        }
    }

    contentItem: Item {
        BusyIndicator {
            objectName: "buttonSpinner"
            anchors.centerIn: parent
            // The ring itself is 20 across: the style's padding around it would shrink it.
            width: 20
            height: 20
            padding: 0
            visible: button.loading
            running: visible
            Material.accent: VeskColors.ink
        }
        RowLayout {
            anchors.centerIn: parent
            visible: !button.loading
            spacing: 6
            Label {
                objectName: "buttonLabel"
                textFormat: Text.PlainText
                text: button.text
                font.pixelSize: 16 // 15.5 rounded: pixel sizes are whole
                font.weight: Font.Bold
                color: VeskColors.ink
            }
            Label {
                visible: button.trailingGlyph.length > 0
                textFormat: Text.PlainText
                text: button.trailingGlyph
                font.family: "Material Design Icons"
                font.pixelSize: 18
                color: VeskColors.ink
            }
        }
    }
}
