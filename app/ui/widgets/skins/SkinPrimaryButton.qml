// The gradient login button of the orb and brand skins, drawn from the login action: dimmed while the action
// takes no press, a spinner while signing in.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Item {
    id: button
    property LoginAction action: LoginAction {}
    property list<color> colors: ["#29C9F2", "#7C5CFF"]
    property color foreground: "white"
    readonly property color lastColor: colors.length > 0 ? colors[colors.length - 1] : "transparent"

    implicitHeight: 54
    implicitWidth: 240
    opacity: action.hasCallback || action.loading ? 1 : 0.55

    SoftShadow {
        anchors.fill: parent
        color: Qt.rgba(button.lastColor.r, button.lastColor.g, button.lastColor.b, 0.22)
        radius: 16
        blur: 20
        dy: 10
        spread: -6
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: button.colors.length > 0 ? button.colors[0] : "transparent" }
            GradientStop { position: 1; color: button.lastColor }
        }
    }
    AbstractButton {
        id: tap
        anchors.fill: parent
        enabled: button.action.hasCallback && !button.action.loading
        onClicked: button.action.press()
        background: Rectangle {
            radius: 16
            color: button.foreground
            opacity: tap.pressed ? 0.16 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
    }
    BusyIndicator {
        anchors.centerIn: parent
        width: 22
        height: 22
        padding: 0
        visible: button.action.loading
        running: visible
        Material.accent: button.foreground
    }
    Label {
        anchors.centerIn: parent
        width: parent.width - 24
        horizontalAlignment: Text.AlignHCenter
        visible: !button.action.loading
        textFormat: Text.PlainText
        text: button.action.label
        font.pixelSize: 16
        font.weight: Font.Bold
        color: button.foreground
        elide: Text.ElideRight
    }
}
