import QtQuick
import QtQuick.Templates as T
import Vesk

// The account forms' text field in the palette's colours: a filled, rounded box with a prefix icon, an optional
// suffix button (such as the show-password eye) and a cyan frame while focused. The page decides what is wrong
// with the text and sets `errorText`; a non-empty one draws the frame in the danger colour.
T.TextField {
    id: field

    property string glyph: ""
    property string errorText: ""
    property bool obscure: false
    // The suffix button, laid over the right end of the field.
    property Component suffix: null
    readonly property bool hasError: errorText.length > 0
    readonly property color frameColor: hasError ? VeskColors.danger
                                                 : activeFocus ? VeskColors.brandCyan : VeskColors.border

    implicitWidth: 280
    implicitHeight: Math.max(52, contentHeight + topPadding + bottomPadding)
    padding: 16
    leftPadding: glyph.length > 0 ? 16 + 20 + 12 : 16
    rightPadding: suffix ? 16 + 32 : 16
    selectByMouse: true
    echoMode: obscure ? TextInput.Password : TextInput.Normal
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: 15
    color: VeskColors.textPrimary
    selectionColor: Qt.rgba(0x29 / 255, 0xC9 / 255, 0xF2 / 255, 0.35)
    selectedTextColor: VeskColors.textPrimary
    placeholderTextColor: VeskColors.textDim
    cursorDelegate: Rectangle {
        width: 2
        color: VeskColors.brandCyan
        visible: field.activeFocus && field.cursorVisible
    }

    Text {
        x: field.leftPadding
        width: field.width - field.leftPadding - field.rightPadding
        anchors.verticalCenter: parent.verticalCenter
        visible: field.length === 0 && field.preeditText.length === 0
        textFormat: Text.PlainText
        text: field.placeholderText
        font.pixelSize: 14
        color: field.placeholderTextColor
        elide: Text.ElideRight
    }

    background: Rectangle {
        objectName: "fieldFrame"
        radius: 14
        color: VeskColors.surfaceAlt
        border.width: field.activeFocus ? 1.4 : 1
        border.color: field.frameColor

        Text {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: field.glyph.length > 0
            textFormat: Text.PlainText
            text: field.glyph
            font.family: "Material Design Icons"
            font.pixelSize: 20
            color: VeskColors.textSecondary
        }
        Loader {
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: field.suffix
        }
    }
}
