import QtQuick
import QtQuick.Controls
import Vesk

// An icon from a source text: inline base64 data, or an http(s) address fetched once into the icon cache;
// the default glyph when there is no source or the picture cannot be drawn.
Item {
    id: root

    property string src: ""
    property real size: 24

    implicitWidth: size
    implicitHeight: size

    TargetIconView {
        id: view
        anchors.fill: parent
        src: root.src
    }
    Label {
        anchors.centerIn: parent
        visible: view.shown === TargetIconView.DefaultIcon
        textFormat: Text.PlainText
        text: "\uF2EE"
        font.family: "Material Design Icons"
        font.pixelSize: root.size
        color: KitColors.onSurfaceVariant
    }
}
