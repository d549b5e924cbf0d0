import QtQuick
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Vesk

// A form text field of the account pages styled from the ambient colour scheme: a filled, rounded box with a label
// that rises above the text once there is text or focus, a prefix icon and an optional suffix. The page sets
// `errorText`; a non-empty one draws the frame in the scheme's error colour.
T.TextField {
    id: field

    property string label: ""
    property string glyph: ""
    property string errorText: ""
    property bool obscure: false
    property Component suffix: null
    readonly property bool dark: Material.theme === Material.Dark
    readonly property bool hasError: errorText.length > 0
    readonly property bool raised: activeFocus || length > 0 || preeditText.length > 0
    readonly property color variant: KitColors.onSurfaceVariant
    readonly property color frameColor: hasError ? KitColors.error
                                                 : activeFocus ? KitColors.primary
                                                               : dark ? KitColors.outline : "#E0E5EC"

    implicitWidth: 280
    implicitHeight: Math.max(58, contentHeight + topPadding + bottomPadding)
    leftPadding: glyph.length > 0 ? 18 + 24 + 10 : 18
    rightPadding: suffix ? 18 + 32 : 18
    topPadding: label.length > 0 ? 24 : 16
    bottomPadding: label.length > 0 ? 8 : 16
    selectByMouse: true
    echoMode: obscure ? TextInput.Password : TextInput.Normal
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: 16
    color: KitColors.onSurface
    selectionColor: Qt.rgba(KitColors.primary.r, KitColors.primary.g, KitColors.primary.b, 0.35)
    selectedTextColor: KitColors.onSurface
    placeholderTextColor: Qt.rgba(variant.r, variant.g, variant.b, 0.6)
    cursorDelegate: Rectangle {
        width: 2
        color: KitColors.primary
        visible: field.activeFocus && field.cursorVisible
    }

    Text {
        x: field.leftPadding
        y: field.topPadding + (field.height - field.topPadding - field.bottomPadding - height) / 2
        width: field.width - field.leftPadding - field.rightPadding
        visible: field.length === 0 && field.preeditText.length === 0 && (field.label.length === 0 || field.raised)
        textFormat: Text.PlainText
        text: field.placeholderText
        font.pixelSize: 16
        color: field.placeholderTextColor
        elide: Text.ElideRight
    }

    background: Rectangle {
        objectName: "fieldFrame"
        radius: 14
        // The kit's scheme has no lowest surface container, so the dark field sits on the surface itself.
        color: field.dark ? KitColors.surface : "#F5F7FA"
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.frameColor

        Text {
            objectName: "fieldLabel"
            x: field.leftPadding
            y: field.raised ? 7 : (parent.height - height) / 2
            visible: field.label.length > 0
            textFormat: Text.PlainText
            text: field.label
            font.pixelSize: field.raised ? 12 : 16
            color: field.variant
        }
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            visible: field.glyph.length > 0
            textFormat: Text.PlainText
            text: field.glyph
            font.family: "Material Design Icons"
            font.pixelSize: 22
            color: field.variant
        }
        Loader {
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: field.suffix
        }
    }
}
