import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// The account notices' floating bar at the bottom of the window; AccountSnackBar (C++) says what and when. The bar
// floats above open sheets and dialogs and carries no action, so it takes no press: a button it lies over (a sheet's
// submit button right after a notice) still works. Even a text that ignores a press would let the overlay block it
// for the modal sheet below, so the bar is disabled for input altogether.
Item {
    id: root

    Rectangle {
        id: bar
        readonly property int padding: 14
        visible: AccountSnackBarState.visible
        enabled: false
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottomMargin: AccountSnackBarState.bottomMargin()
        anchors.leftMargin: AccountSnackBarState.sideMargin(root.width)
        anchors.rightMargin: AccountSnackBarState.sideMargin(root.width)
        implicitHeight: content.implicitHeight + 2 * padding
        radius: 8
        // Green 600 of the standard palette for what went well.
        color: AccountSnackBarState.kind === "success" || AccountSnackBarState.kind === "confirmed" ? "#43a047"
                                                                                                   : "#323232"
        Row {
            id: content
            x: bar.padding
            y: bar.padding
            spacing: 8
            Label {
                visible: AccountSnackBarState.kind === "success"
                textFormat: Text.PlainText
                // The check-circle icon.
                text: "\uF5E0"
                font.family: "Material Design Icons"
                color: "white"
                font.pixelSize: 20
            }
            Label {
                width: bar.width - 2 * bar.padding - (AccountSnackBarState.kind === "success" ? 28 : 0)
                wrapMode: Text.Wrap
                color: "white"
                textFormat: Text.PlainText
                text: AccountSnackBarState.text
            }
        }
    }
}
