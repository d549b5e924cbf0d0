import QtQuick
import QtQuick.Controls
import Vesk

// A plain card (radius 12) holding a text; the proxies page shows its group choices with it.
CommonCard {
    id: root

    property string label: ""

    radius: 12
    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 16

    Label {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: root.label
        font.pixelSize: 14
        color: KitColors.onSurface
    }
}
