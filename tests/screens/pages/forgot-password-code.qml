// The password-reset page, step 2, with the form's messages after a bad submit.
import QtQuick
import Vesk
import "../mocks"

ForgotPasswordPage {
    implicitWidth: 480
    implicitHeight: 820
    model: SampleResetModel {
        resetStep: true
        code: "123"
        codeError: AppLocalizations.pleaseEnterValidVerificationCode
        newPasswordError: AppLocalizations.pleaseEnterNewPassword
    }
}
