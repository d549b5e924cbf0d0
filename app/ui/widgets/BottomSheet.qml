import QtQuick
import QtQuick.Controls
import Vesk

// A modal bottom sheet: only as high as its content, at most 9/16 of the window; the content (an
// AdaptiveSheetScaffold) draws the sheet's shape.
Popup {
    id: root

    property Component content: null
    property real progress: 0
    signal finished(var result)

    function finish(result) {
        root.finished(result)
        root.close()
    }

    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: 0
    width: parent ? parent.width : 0
    height: Math.min(loader.item ? loader.item.implicitHeight : 0, SheetKit.bottomMaxHeight(parent ? parent.height : 0))
    y: parent ? parent.height - height * Curves.cubic(0.0, 0.0, 0.2, 1.0, progress) : 0

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.54 * root.progress)
    }
    enter: Transition {
        NumberAnimation { property: "progress"; from: 0; to: 1; duration: 250 }
    }
    exit: Transition {
        NumberAnimation { property: "progress"; to: 0; duration: 200 }
    }
    background: Item {}
    contentItem: Loader {
        id: loader
        sourceComponent: root.content
    }
}
