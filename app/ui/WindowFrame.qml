import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// What lies over the screens of the borderless window: the eight resize handles and the compact-view tab.
// A drag on a handle hands the resize to the window system through the window model.
Item {
    id: frame

    property QtObject model: null
    readonly property bool compact: model ? model.compact : false
    readonly property color brand: "#29C9F2"

    // The model's edge numbers: top, left, right, bottom, topLeft, bottomLeft, topRight, bottomRight.
    component Handle: Item {
        id: handle
        property int edge: 0
        property int shape: Qt.ArrowCursor
        HoverHandler {
            cursorShape: handle.shape
        }
        DragHandler {
            target: null
            grabPermissions: PointerHandler.CanTakeOverFromAnything
            dragThreshold: 0
            onActiveChanged: if (active && frame.model) frame.model.startResize(handle.edge)
        }
    }

    readonly property int corner: 12
    readonly property int strip: 4

    Handle { objectName: "resizeTop"; edge: 0; shape: Qt.SizeVerCursor
        x: frame.corner; y: 0; width: frame.width - 2 * frame.corner; height: frame.strip }
    Handle { objectName: "resizeLeft"; edge: 1; shape: Qt.SizeHorCursor
        x: 0; y: frame.corner; width: frame.strip; height: frame.height - 2 * frame.corner }
    Handle { objectName: "resizeRight"; edge: 2; shape: Qt.SizeHorCursor
        x: frame.width - frame.strip; y: frame.corner; width: frame.strip; height: frame.height - 2 * frame.corner }
    Handle { objectName: "resizeBottom"; edge: 3; shape: Qt.SizeVerCursor
        x: frame.corner; y: frame.height - frame.strip; width: frame.width - 2 * frame.corner; height: frame.strip }
    Handle { objectName: "resizeTopLeft"; edge: 4; shape: Qt.SizeFDiagCursor
        x: 0; y: 0; width: frame.corner; height: frame.corner }
    Handle { objectName: "resizeBottomLeft"; edge: 5; shape: Qt.SizeBDiagCursor
        x: 0; y: frame.height - frame.corner; width: frame.corner; height: frame.corner }
    Handle { objectName: "resizeTopRight"; edge: 6; shape: Qt.SizeBDiagCursor
        x: frame.width - frame.corner; y: 0; width: frame.corner; height: frame.corner }
    Handle { objectName: "resizeBottomRight"; edge: 7; shape: Qt.SizeFDiagCursor
        x: frame.width - frame.corner; y: frame.height - frame.corner; width: frame.corner; height: frame.corner }

    // The compact-view tab on the middle of the right edge, its left corners rounded.
    Item {
        id: tab
        objectName: "compactTab"
        width: 22
        height: 64
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        clip: true
        Rectangle {
            // Twice as wide as the tab so only the left corners show rounded.
            width: parent.width * 2
            height: parent.height
            radius: 10
            color: frame.compact ? frame.brand : frame.Material.dialogColor
            border.width: frame.compact ? 0 : 1
            border.color: frame.Material.theme === Material.Dark ? "#33FFFFFF" : "#1F000000"
        }
        Text {
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: frame.compact ? "\uF142" : "\uF141"
            font.family: "Material Design Icons"
            font.pixelSize: 20
            color: frame.compact ? "white" : frame.Material.foreground
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        TapHandler {
            onTapped: if (frame.model) frame.model.toggleCompactView()
        }
    }
}
