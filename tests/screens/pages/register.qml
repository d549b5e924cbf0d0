// The registration page with the e-mail code field and an optional invite code.
import QtQuick
import Vesk
import "../mocks"

RegisterPage {
    implicitWidth: 480
    implicitHeight: 820
    model: SampleRegisterModel {}
}
