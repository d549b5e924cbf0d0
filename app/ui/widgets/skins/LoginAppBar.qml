// The transparent app bar of the skins' login pages: the language selector at the left (inset 8 in an area 56
// wide), the support button, when there is one, at the right before a gap of 12.
import QtQuick
import Vesk

Item {
    id: bar
    property LoginSlots slots: LoginSlots {}
    // Tints the support button's icon where the skin asks for it; the button reads it as `tint`.
    property color tint: "transparent"

    implicitHeight: 56

    Loader {
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(48, implicitWidth)
        sourceComponent: bar.slots.languageSelector
    }
    Loader {
        id: support
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: bar.slots.supportButton
    }
}
