// The brand skin's two-column home on a wide window, disconnected, painted in a red brand colour.
import QtQuick
import Vesk
import "../mocks"

BrandHome {
    implicitWidth: 1000
    implicitHeight: 640
    brandText: "#E53935"
    slots: SampleHomeSlots { connected: false }
}
