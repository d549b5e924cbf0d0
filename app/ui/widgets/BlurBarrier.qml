import QtQuick
import Qt5Compat.GraphicalEffects

// The barrier behind a modal: what lies behind blurred (sigma 5 both ways) when `blur`, then dimmed with
// black at `dim` opacity.
Item {
    id: root

    property Item source: null
    property bool blur: true
    property real dim: 0.38

    // What is captured: the outermost item that holds `source` but not the popup layer. A capture of the
    // window's root item would hold this barrier too, and a capture that holds itself draws only black; a
    // popup placed on the window itself or on the popup layer captures the window's main content instead.
    readonly property Item behindItem: {
        const windowRoot = root.source ? root.source.Window.contentItem : null
        let item = root.source
        while (item && item.parent && item.parent !== windowRoot)
            item = item.parent
        if (item && item !== windowRoot && item !== root.parent)
            return item
        let largest = null
        const children = windowRoot ? windowRoot.children : []
        for (let i = 0; i < children.length; ++i) {
            const child = children[i]
            if (child !== root.parent && child.visible
                    && (!largest || child.width * child.height > largest.width * largest.height))
                largest = child
        }
        return largest
    }

    ShaderEffectSource {
        id: behind
        anchors.fill: parent
        sourceItem: root.blur ? root.behindItem : null
        visible: false
    }
    GaussianBlur {
        anchors.fill: parent
        source: behind
        deviation: 5
        radius: 12
        samples: 25
        visible: root.blur && root.behindItem !== null
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, root.dim)
    }
}
