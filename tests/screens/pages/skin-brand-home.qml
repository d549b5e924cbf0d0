// The brand skin's home body in a narrow window, connected, in the built-in colours.
import QtQuick
import Vesk
import "../mocks"

BrandHome {
    implicitWidth: 400
    implicitHeight: 760
    slots: SampleHomeSlots {}
}
