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

    // Where the captured item lies, in the barrier's own coordinates: its blurred picture covers exactly that
    // place, not stretched over the barrier (which the popup layer sizes to the whole window).
    readonly property rect behindRect: {
        const item = root.behindItem
        if (!item)
            return Qt.rect(0, 0, root.width, root.height)
        // Read, so that a move of either places the picture again.
        const moved = [item.x, item.y, root.x, root.y]
        return item.mapToItem(root, 0, 0, item.width, item.height)
    }

    // The capture is taken again twice a second, not on every frame of what lies behind: on a software-rendered
    // display a capture and blur of the whole window cost more than a processor core at the frame rate of an
    // animation under the modal, where the blur shows nothing that moves anyway.
    ShaderEffectSource {
        id: behind
        x: root.behindRect.x
        y: root.behindRect.y
        width: root.behindRect.width
        height: root.behindRect.height
        sourceItem: root.blur ? root.behindItem : null
        visible: false
        live: false
        onSourceItemChanged: scheduleUpdate()
        onWidthChanged: scheduleUpdate()
        onHeightChanged: scheduleUpdate()
    }
    Timer {
        interval: 500
        repeat: true
        running: root.visible && root.blur && root.behindItem !== null
        onTriggered: behind.scheduleUpdate()
    }
    GaussianBlur {
        x: root.behindRect.x
        y: root.behindRect.y
        width: root.behindRect.width
        height: root.behindRect.height
        cached: true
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
