// The mail-link login sheet after the link was sent, with a pasted link.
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
        model: SampleMailLoginModel {
            linkSent: true
            link: "https://panel.example.com/#/login?verify=3f1c9a&redirect=dashboard"
        }
    }
}
