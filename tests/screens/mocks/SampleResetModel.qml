// A password-reset page model with fixed answers, for the screenshots.
import QtQml
import Vesk

QtObject {
    signal closeRequested()
    property string email: "user@example.com"
    property string code: ""
    property string newPassword: ""
    property string confirmation: ""
    property string emailError: ""
    property string codeError: ""
    property string newPasswordError: ""
    property string confirmationError: ""
    property bool resetStep: false
    property bool loading: false
    readonly property string title: resetStep ? AppLocalizations.setNewPassword : AppLocalizations.resetPassword
    readonly property string sentToText: AppLocalizations.verificationCodeSentTo(email)
    function sendCode() {}
    function resetPassword() {}
    function goBackToSendCode() {}
    function back() {}
}
