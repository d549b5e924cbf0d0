// The classic skin's login page, with the configuration error banner.
import QtQuick
import Vesk
import "../mocks"

ClassicLogin {
    implicitWidth: 400
    implicitHeight: 820
    slots: SampleLoginSlots { withError: true}
}
