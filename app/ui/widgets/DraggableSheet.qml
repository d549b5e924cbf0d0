import QtQuick
import QtQuick.Controls
import Vesk

// A modal bottom sheet with a drag handle: it opens at `initialExtent` of the window's height, the handle pulls it
// up to `maxExtent`, and letting go below `minExtent` or flinging it down closes it. It sits above an on-screen
// keyboard. The content goes into `contentItem` below the handle.
Popup {
    id: sheet

    property real initialExtent: 0.7
    property real maxExtent: 0.92
    property real minExtent: 0.25
    property real extent: initialExtent
    readonly property real handleHeight: 24
    readonly property real keyboardHeight: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
    readonly property bool dragging: handleDrag.active

    parent: Overlay.overlay
    modal: true
    focus: true
    padding: 0
    topPadding: handleHeight
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 640) : 0
    x: parent ? (parent.width - width) / 2 : 0
    height: parent ? parent.height * extent : 0
    y: parent ? parent.height - height - keyboardHeight : 0

    onAboutToShow: extent = initialExtent

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.54) }

    background: Rectangle {
        color: KitColors.dialogBackground
        radius: 28
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 28
            color: parent.color
        }
        Item {
            objectName: "sheetHandle"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: sheet.handleHeight
            Rectangle {
                anchors.centerIn: parent
                width: 32
                height: 4
                radius: 2
                color: KitColors.alpha(KitColors.onSurfaceVariant, 102)
            }
            HoverHandler { cursorShape: Qt.SizeVerCursor }
            DragHandler {
                id: handleDrag
                target: null
                xAxis.enabled: false
                property real startExtent: 0
                onActiveChanged: {
                    if (active) {
                        startExtent = sheet.extent
                    } else if (SheetKit.dragCloses(sheet.extent, sheet.minExtent, centroid.velocity.y)) {
                        sheet.close()
                    }
                }
                onTranslationChanged: {
                    if (active && sheet.parent)
                        sheet.extent = SheetKit.dragExtent(startExtent, translation.y, sheet.parent.height,
                                                           sheet.maxExtent)
                }
            }
        }
    }
}
