// The login page, signed out, with remembered credentials.
import QtQuick
import Vesk
import "../mocks"

LoginPage {
    implicitWidth: 480
    implicitHeight: 820
    model: SampleLoginModel {}
}
