// The login page after the account initialisation failed, with the form's messages after a bad submit.
import QtQuick
import Vesk
import "../mocks"

LoginPage {
    implicitWidth: 480
    implicitHeight: 820
    model: SampleLoginModel {
        email: "user"
        password: ""
        remember: false
        initFailed: true
        emailError: AppLocalizations.vuzuziEmail
        passwordError: AppLocalizations.vuzuziPassword
    }
}
