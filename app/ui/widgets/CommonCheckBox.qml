import QtQuick
import QtQuick.Controls
import Vesk

// A check box drawn as a circle. `value` is true, false or undefined (mixed); toggled(value) reports the
// new value.
AbstractButton {
    id: root

    property var value: false
    signal toggledTo(bool value)

    implicitWidth: 24
    implicitHeight: 24
    onClicked: root.toggledTo(value !== true)

    contentItem: Label {
        textFormat: Text.PlainText
        text: root.value === true ? "\uF133" : "\uF130"
        font.family: "Material Design Icons"
        font.pixelSize: 22
        color: root.value === true ? KitColors.primary : KitColors.onSurfaceVariant
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
