import QtQuick
import QtQuick.Controls
import Vesk

// The check badge of the proxy card whose node its group uses.
Rectangle {
    implicitWidth: 24
    implicitHeight: 24
    radius: width / 2
    color: KitColors.inversePrimary

    Label {
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: "\uF12C"
        font.family: "Material Design Icons"
        font.pixelSize: 16
        color: KitColors.onSurface
    }
}
