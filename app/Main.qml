import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: root
    width: 1100
    height: 720
    minimumWidth: 400
    minimumHeight: 300
    visible: true
    title: "Talmir"

    Material.theme: Material.Light
    Material.accent: Material.Indigo

    Label {
        anchors.centerIn: parent
        text: "Talmir"
        font.pixelSize: 28
    }
}
