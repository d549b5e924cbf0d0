// The login page while the account initialisation runs: the button waits for the configuration.
import QtQuick
import Vesk
import "../mocks"

LoginPage {
    implicitWidth: 480
    implicitHeight: 820
    model: SampleLoginModel { configLoading: true; email: ""; password: ""; remember: false }
}
