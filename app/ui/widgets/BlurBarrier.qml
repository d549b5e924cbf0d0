import QtQuick
import Qt5Compat.GraphicalEffects

// The barrier behind a modal: what lies behind blurred (sigma 5 both ways) when `blur`, then dimmed with
// black at `dim` opacity. What lies behind is the page and every popup already open beneath this modal (a sheet
// under the dialog it opened): blurring the page alone showed the page behind the sheet in the sheet's place.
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

    // The popups beneath this modal, bottom first: what the popup layer holds before the barrier, shown. Their own
    // barriers come along, so that a dialog over a sheet over the page shows them all as they were.
    readonly property var lowerLayers: {
        const layer = root.parent
        if (!layer || layer === root.behindItem)
            return []
        const found = []
        const children = layer.children
        for (let i = 0; i < children.length; ++i) {
            const child = children[i]
            if (child === root)
                break
            if (child.visible && child.opacity > 0 && child.width > 0 && child.height > 0)
                found.push(child)
        }
        return found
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
    // The page and the popups beneath, each captured where it lies, side by side in one picture the size of the
    // barrier; the blur draws that picture. The scene itself is hidden by the picture taken of it.
    Item {
        id: scene
        width: root.width
        height: root.height
        ShaderEffectSource {
            id: behind
            x: root.behindRect.x
            y: root.behindRect.y
            width: root.behindRect.width
            height: root.behindRect.height
            sourceItem: root.blur ? root.behindItem : null
            live: false
            onSourceItemChanged: scheduleUpdate()
            onWidthChanged: scheduleUpdate()
            onHeightChanged: scheduleUpdate()
        }
        Repeater {
            id: lower
            model: root.blur ? root.lowerLayers : []
            ShaderEffectSource {
                required property Item modelData
                // Read, so that a move of either places the picture again.
                readonly property rect place: {
                    const moved = [modelData.x, modelData.y, modelData.width, modelData.height, root.x, root.y]
                    return modelData.mapToItem(root, 0, 0, modelData.width, modelData.height)
                }
                x: place.x
                y: place.y
                width: place.width
                height: place.height
                sourceItem: modelData
                live: false
                Component.onCompleted: scheduleUpdate()
            }
        }
    }
    ShaderEffectSource {
        id: whole
        anchors.fill: parent
        sourceItem: root.blur && root.behindItem !== null ? scene : null
        hideSource: true
        visible: false
        // Drawn again only when one of the captures in it was taken again.
        live: true
    }
    function capture() {
        behind.scheduleUpdate()
        for (let i = 0; i < lower.count; ++i)
            lower.itemAt(i).scheduleUpdate()
    }
    onVisibleChanged: if (visible) capture()
    Timer {
        interval: 500
        repeat: true
        running: root.visible && root.blur && root.behindItem !== null
        onTriggered: root.capture()
    }
    GaussianBlur {
        anchors.fill: parent
        cached: true
        source: whole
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
