// The borderless main window in its compact size: the title bar over the home screen, the compact tab filled.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk
import "../mocks"

Item {
    id: page
    implicitWidth: 400
    implicitHeight: 820

    SampleWindowModel {
        id: model
        compact: true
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
