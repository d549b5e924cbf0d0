import QtQuick
import Qt5Compat.GraphicalEffects
import Vesk

// The application's logo tile: the app icon in a rounded square with a dark drop shadow and a faint cyan halo. When
// the icon cannot be loaded it shows a cyan square with a bolt instead. It looks the same in both modes.
Item {
    id: logo
    property real size: 62
    property url source: "qrc:/qt/qml/Vesk/assets/images/icon.png"
    readonly property bool fallback: image.status === Image.Error || image.status === Image.Null

    implicitWidth: size
    implicitHeight: size

    Item {
        id: tile
        anchors.centerIn: parent
        width: logo.size
        height: logo.size

        RectangularGlow {
            anchors.fill: parent
            glowRadius: logo.size * 0.25
            spread: 0.02
            cornerRadius: logo.size * 0.26 + glowRadius
            color: Qt.rgba(0x29 / 255, 0xC9 / 255, 0xF2 / 255, 0.18)
        }
        DropShadow {
            anchors.fill: parent
            source: face
            verticalOffset: logo.size * 0.06
            radius: logo.size * 0.35 / 2
            samples: 17
            color: Qt.rgba(0, 0, 0, 0.45)
        }
        Item {
            id: face
            anchors.fill: parent
            Image {
                id: image
                objectName: "logoImage"
                anchors.fill: parent
                source: logo.source
                sourceSize: Qt.size(logo.size * 2, logo.size * 2)
                fillMode: Image.PreserveAspectCrop
                smooth: true
                visible: false
            }
            Rectangle {
                id: mask
                anchors.fill: parent
                radius: logo.size * 0.26
                visible: false
            }
            OpacityMask {
                anchors.fill: parent
                source: image
                maskSource: mask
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
                    text: "\uF241"
                    font.family: "Material Design Icons"
                    font.pixelSize: logo.size * 0.56
                    color: VeskColors.ink
                }
            }
        }
    }
}
