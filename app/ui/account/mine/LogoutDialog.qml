import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The sign-out confirmation of the user centre. "Logout" closes the dialog first, then signs out; the router
// then shows the login page.
CommonDialog {
    id: dialog

    // A LogoutDialogModel, or an object with the same members.
    property QtObject model: LogoutDialogModel {}

    title: AppLocalizations.confirmLogout

    function confirm() {
        dialog.close()
        dialog.model.logout()
    }

    Label {
        width: dialog.box.width
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: KitColors.onSurfaceVariant
        textFormat: Text.PlainText
        text: AppLocalizations.logoutConfirmMsg
    }
    actions: [
        Button {
            text: AppLocalizations.cancel
            flat: true
            Material.foreground: KitColors.primary
            background: Rectangle {
                implicitHeight: 40
                radius: 20
                color: "transparent"
                border.color: KitColors.outline
            }
            onClicked: dialog.close()
        },
        Button {
            objectName: "logoutConfirm"
            text: AppLocalizations.logout
            Material.foreground: "white"
            // The same pill as the outlined button beside it, filled.
            background: Rectangle {
                implicitHeight: 40
                radius: 20
                color: parent.down ? Qt.darker("#D32F2F", 1.15) : "#D32F2F"
            }
            onClicked: dialog.confirm()
        }
    ]
}
