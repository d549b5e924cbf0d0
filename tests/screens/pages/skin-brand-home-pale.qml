// The brand skin with a pale yellow brand colour: dark ink on the gradient and a border round the white disc.
import QtQuick
import Vesk
import "../mocks"

BrandHome {
    implicitWidth: 400
    implicitHeight: 760
    brandText: "FFEB3B"
    slots: SampleHomeSlots { connected: true }
}
