// The registration page of a panel with an e-mail suffix whitelist and a forced invite, after a bad submit.
import QtQuick
import Vesk
import "../mocks"

RegisterPage {
    implicitWidth: 480
    implicitHeight: 820
    model: SampleRegisterModel {
        suffixes: ["example.com", "mail.example.org"]
        prefix: "someone"
        emailVerify: false
        inviteForce: true
        password: "short"
        confirmation: "other"
        passwordError: AppLocalizations.passwordMin8Chars
        confirmationError: AppLocalizations.passwordsDoNotMatch
    }
}
