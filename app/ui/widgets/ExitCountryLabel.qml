import QtQuick
import Vesk

// The exit country while connected: "Checking exit…" while the lookup runs, then the flag and the country's name.
// The model decides what shows; this draws it in a box of 1.4 × the font size.
Item {
    id: root

    property color color: "black"
    property real fontSize: 14
    property ExitCountryLabelModel model: ExitCountryLabelModel {}

    implicitHeight: fontSize * 1.4
    implicitWidth: label.implicitWidth

    Text {
        id: label

        anchors.fill: parent
        visible: root.model.probing || root.model.ready
        textFormat: Text.PlainText
        text: root.model.text
        color: root.color
        opacity: root.model.probing ? 0.6 : 1.0
        font.pixelSize: root.fontSize
        lineHeightMode: Text.ProportionalHeight
        lineHeight: 1.0
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        maximumLineCount: 1
        elide: Text.ElideRight
        wrapMode: Text.NoWrap
    }
}
