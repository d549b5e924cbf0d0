import QtQuick
import QtQuick.Controls
import Vesk

// The centred empty-state text.
Item {
    property string label: ""

    Label {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: parent.label
        font.pixelSize: 16
        font.weight: Font.Bold
        color: KitColors.onSurface
    }
}
