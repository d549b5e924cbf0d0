// The orb skin's two-column home on a wide window, disconnected.
import QtQuick
import Vesk
import "../mocks"

OrbHome {
    implicitWidth: 1000
    implicitHeight: 640
    slots: SampleHomeSlots { connected: false }
}
