import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// The account notices' floating bar at the bottom of the window; AccountSnackBar (C++) says what and when.
Item {
    id: root

    Pane {
        id: bar
        visible: AccountSnackBarState.visible
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottomMargin: AccountSnackBarState.bottomMargin()
        anchors.leftMargin: AccountSnackBarState.sideMargin(root.width)
        anchors.rightMargin: AccountSnackBarState.sideMargin(root.width)
        padding: 14
        Material.elevation: 6
        background: Rectangle {
            radius: 8
            color: AccountSnackBarState.kind === "success" ? "#43a047" : "#323232"
        }
        contentItem: Row {
            spacing: 8
            Label {
                visible: AccountSnackBarState.kind === "success"
                text: "✔"
                color: "white"
                font.pixelSize: 20
            }
            Label {
                width: bar.availableWidth - (AccountSnackBarState.kind === "success" ? 28 : 0)
                wrapMode: Text.Wrap
                color: "white"
                text: AccountSnackBarState.text
            }
        }
    }
}
