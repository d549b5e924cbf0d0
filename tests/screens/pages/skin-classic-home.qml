// The classic skin's home body in a narrow window, connected.
import QtQuick
import Vesk
import "../mocks"

ClassicHome {
    implicitWidth: 400
    implicitHeight: 760
    slots: SampleHomeSlots {}
}
