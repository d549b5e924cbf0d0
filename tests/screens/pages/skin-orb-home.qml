// The orb skin's home body in a narrow window, connected.
import QtQuick
import Vesk
import "../mocks"

OrbHome {
    implicitWidth: 400
    implicitHeight: 760
    slots: SampleHomeSlots {}
}
