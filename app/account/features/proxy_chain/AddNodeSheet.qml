import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// Adds the user's own nodes: pasted share links, or a form for one node of a chosen protocol. Everything typed lives
// as long as the sheet is open.
Popup {
    id: sheet

    parent: Overlay.overlay
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 640) : 0
    x: parent ? (parent.width - width) / 2 : 0
    height: parent ? parent.height * 0.78 : 0
    y: parent ? parent.height - height : 0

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
    }

    contentItem: Loader {
        active: sheet.opened || sheet.visible
        sourceComponent: AddNodeForm {
            onFinished: sheet.close()
        }
    }
}
