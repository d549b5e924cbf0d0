// The product mark at the left of the desktop window header: the application icon in a 24 × 24 circle on a
// transparent background, and the product name.
import QtQuick
import QtQuick.Controls
import Vesk

Item {
    id: mark
    property url source: "qrc:/qt/qml/Vesk/assets/images/icon.png"
    readonly property bool iconShown: image.status === RoundedImage.Ready

    implicitWidth: row.implicitWidth + 8
    implicitHeight: Math.max(24, row.implicitHeight)

    Row {
        id: row
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Item {
            width: 24
            height: 24
            anchors.verticalCenter: parent.verticalCenter
            // Painted into its circle once: the header is in every frame, from the first one on, and a mask
            // effect would add an offscreen pass and a shader of its own.
            RoundedImage {
                id: image
                objectName: "appIconImage"
                anchors.fill: parent
                source: mark.source
                radius: 12
                visible: mark.iconShown
            }
            // Without the icon the circle still marks the place, in the brand's colours.
            Rectangle {
                anchors.fill: parent
                radius: 12
                visible: !mark.iconShown
                gradient: Gradient {
                    GradientStop { position: 0; color: VeskBrand.primary }
                    GradientStop { position: 1; color: VeskBrand.secondary }
                }
            }
        }
        Label {
            objectName: "appIconName"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: "Talmir"
        }
    }
}
