import QtQuick
import Vesk

// The application's logo tile: the app icon in a rounded square with a dark drop shadow and a faint cyan halo. When
// the icon cannot be loaded it shows a cyan square with a bolt instead. It looks the same in both modes.
Item {
    id: logo
    property real size: 62
    property url source: "qrc:/qt/qml/Vesk/assets/images/icon.png"
    readonly property bool fallback: image.status === RoundedImage.Error || image.status === RoundedImage.Null

    implicitWidth: size
    implicitHeight: size

    Item {
        id: tile
        anchors.centerIn: parent
        width: logo.size
        height: logo.size

        // The halo and the shadow are layered outlines rather than blur effects, and the icon is painted into its
        // rounded tile once: the logo is on the first screen, and effects would cost that frame offscreen passes
        // and shaders of their own.
        SoftShadow {
            anchors.fill: parent
            radius: logo.size * 0.26
            blur: logo.size * 0.5
            spread: logo.size * 0.02
            color: Qt.rgba(0x29 / 255, 0xC9 / 255, 0xF2 / 255, 0.18)
        }
        SoftShadow {
            anchors.fill: parent
            radius: logo.size * 0.26
            dy: logo.size * 0.08
            blur: logo.size * 0.35
            spread: -logo.size * 0.05
            color: Qt.rgba(0, 0, 0, 0.3)
        }
        Item {
            id: face
            anchors.fill: parent
            RoundedImage {
                id: image
                objectName: "logoImage"
                anchors.fill: parent
                source: logo.source
                radius: logo.size * 0.26
                visible: !logo.fallback
            }
            Rectangle {
                objectName: "logoFallback"
                anchors.fill: parent
                radius: logo.size * 0.26
                color: VeskColors.brandCyan
                visible: logo.fallback
                Text {
                    objectName: "logoBolt"
                    anchors.centerIn: parent
                    // The flash icon of the Material Design icon font.
                    textFormat: Text.PlainText
                    text: "\uF241"
                    font.family: "Material Design Icons"
                    font.pixelSize: logo.size * 0.56
                    color: VeskColors.ink
                }
            }
        }
    }
}
