import QtQuick
import Qt5Compat.GraphicalEffects

// The barrier behind a modal: what lies behind blurred (sigma 5 both ways) when `blur`, then dimmed with
// black at `dim` opacity.
Item {
    id: root

    property Item source: null
    property bool blur: true
    property real dim: 0.38

    ShaderEffectSource {
        id: behind
        anchors.fill: parent
        sourceItem: root.blur ? root.source : null
        visible: false
    }
    GaussianBlur {
        anchors.fill: parent
        source: behind
        deviation: 5
        radius: 12
        samples: 25
        visible: root.blur && root.source !== null
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, root.dim)
    }
}
