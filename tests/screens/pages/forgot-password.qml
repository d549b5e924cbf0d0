// The password-reset page, step 1.
import QtQuick
import Vesk
import "../mocks"

ForgotPasswordPage {
    implicitWidth: 480
    implicitHeight: 820
    model: SampleResetModel {}
}
