// The mail-link login sheet over the login page, first stage.
import QtQuick
import Vesk
import "../mocks"

Item {
    implicitWidth: 480
    implicitHeight: 820
    LoginPage {
        anchors.fill: parent
        model: SampleLoginModel {}
    }
    MailLoginSheet {
        anchors.fill: parent
        model: SampleMailLoginModel {}
    }
}
