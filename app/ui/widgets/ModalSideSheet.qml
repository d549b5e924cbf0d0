import QtQuick
import QtQuick.Controls
import Vesk

// A modal sheet that slides in from the right edge (300 ms in along the standard-decelerate curve, 200 ms
// out) over a barrier that darkens to black at 54 % (and blurs what lies behind when `blur`). Full height,
// as wide as its content up to `maxWidth`, flush with the right edge. A tap on the barrier or Escape closes
// it with no result; the content ends it with finish(result).
Popup {
    id: root

    property real maxWidth: 360
    property bool blur: true
    property Component content: null
    // The slide's raw progress, 0 (outside the right edge) to 1 (in place).
    property real progress: 0
    readonly property real slide: Curves.cubic(0.0, 0.0, 0.0, 1.0, progress)
    readonly property Item contentItemLoaded: loader.item
    signal finished(var result)

    function finish(result) {
        root.finished(result)
        root.close()
    }

    modal: true
    focus: true
    padding: 0
    // Content that guards its way out (unsaved edits) is asked first: Escape asks it, a tap outside does nothing.
    readonly property Item guard: loader.item && loader.item.popScope ? loader.item.popScope : null
    closePolicy: guard ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Shortcut {
        sequence: "Esc"
        enabled: root.opened && root.guard !== null
        onActivated: root.guard.handleBackRequest(false)
    }
    y: 0
    height: parent ? parent.height : 0
    width: Math.min(maxWidth, loader.item && loader.item.implicitWidth > 0 ? loader.item.implicitWidth : maxWidth)
    x: parent ? SheetKit.sideSheetX(parent.width, width, slide) : 0

    Overlay.modal: BlurBarrier {
        source: root.blur ? root.parent : null
        blur: root.blur
        dim: 0.54 * Curves.cubic(0.25, 0.1, 0.25, 1.0, root.progress)
    }
    enter: Transition {
        NumberAnimation { property: "progress"; from: 0; to: 1; duration: 300 }
    }
    exit: Transition {
        NumberAnimation { property: "progress"; to: 0; duration: 200 }
    }
    background: Rectangle {
        color: KitColors.surface
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    contentItem: Loader {
        id: loader
        clip: true
        sourceComponent: root.content
    }
}
