// The add-node sheet's manual form for a VLESS node.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: shot
    implicitWidth: 480
    implicitHeight: 820
    color: KitColors.dialogBackground
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }

    AddNodeForm {
        anchors.fill: parent
        // Where the sheet's drag handle leaves the form.
        anchors.topMargin: 24
        Component.onCompleted: {
            sheet.tab = 1
            sheet.setType("vless")
        }
    }
}
