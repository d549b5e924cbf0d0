// The borderless main window in a wide size, pinned and maximised: the filled pin, the restore icon and the
// compact tab in the theme's colours.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk
import "../mocks"

Item {
    id: page
    implicitWidth: 900
    implicitHeight: 650

    SampleWindowModel {
        id: model
        compact: false
        pinned: true
        maximized: true
    }
    WindowHeader {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        model: model
    }
    BrandHome {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        slots: SampleHomeSlots {}
    }
    WindowFrame {
        anchors.fill: parent
        model: model
    }
}
