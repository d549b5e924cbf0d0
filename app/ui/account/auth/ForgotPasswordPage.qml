import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The password-reset page, stacked over the login page: step 1 asks for a code, step 2 sets the new password.
// Every decision is the model's; the page only closes when the model asks.
Page {
    id: page

    property QtObject model: ForgotPasswordPageModel {}
    readonly property bool dark: Material.theme === Material.Dark
    readonly property color accent: VeskUi.skinId === "classic" || VeskUi.skinId === "" ? "#29C9F2"
                                                                                        : VeskBrand.accentFor(dark)
    readonly property color textPrimary: VeskColors.textPrimary
    readonly property color textSecondary: VeskColors.textSecondary
    property bool newPasswordVisible: false
    property bool confirmationVisible: false

    signal done()

    implicitWidth: 400
    implicitHeight: 760
    background: VeskBackground {}

    Connections {
        target: page.model
        function onCloseRequested() { page.done() }
    }

    component Caption: Label {
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: page.textSecondary
        topPadding: 10
        bottomPadding: 6
    }
    component ErrorText: Label {
        textFormat: Text.PlainText
        visible: text.length > 0
        topPadding: 4
        color: KitColors.error
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
    component Field: VeskTextField {
        Layout.fillWidth: true
    }
    component PasswordField: VeskPasswordField {
        Layout.fillWidth: true
    }
    component PrimaryButton: VeskPrimaryButton {
        property bool busy: false
        loading: busy
        trailingGlyph: "\uF142" // chevron right
    }

    ToolButton {
        id: backButton
        objectName: "backButton"
        x: 8
        y: 8
        z: 1
        text: "←"
        font.pixelSize: 20
        onClicked: page.model.back()
    }

    // The scroll area starts above the logo by the reach of its halo, so the clip does not cut the halo off; the
    // column is moved down by as much and the logo stays where it was.
    Flickable {
        anchors.fill: parent
        anchors.topMargin: 28
        contentHeight: column.implicitHeight + 60
        clip: true

        ColumnLayout {
            id: column
            y: 20
            width: Math.min(400, parent.width - 56)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4

            VeskLogo {
                Layout.alignment: Qt.AlignHCenter
                size: 62
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                textFormat: Text.PlainText
                text: page.model.title
                font.pixelSize: 24
                font.bold: true
                color: page.textPrimary
            }
            Label {
                visible: !page.model.resetStep
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: AppLocalizations.enterEmailForResetLink
                font.pixelSize: 13
                color: page.textSecondary
            }

            // Step 1.
            ColumnLayout {
                visible: !page.model.resetStep
                Layout.fillWidth: true
                spacing: 0
                Caption { text: AppLocalizations.emailAddress }
                Field {
                    objectName: "emailField"
                    glyph: "\uF1EE" // email
                    errorText: page.model.emailError
                    placeholderText: AppLocalizations.pleaseEnterEmail
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    text: page.model.email
                    onTextEdited: page.model.email = text
                }
                ErrorText { text: page.model.emailError }
                PrimaryButton {
                    objectName: "sendCodeButton"
                    Layout.topMargin: 16
                    text: AppLocalizations.sendVerificationCode
                    busy: page.model.loading
                    onClicked: page.model.sendCode()
                }
            }

            // Step 2.
            ColumnLayout {
                visible: page.model.resetStep
                Layout.fillWidth: true
                spacing: 0
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: page.model.sentToText
                    font.pixelSize: 13
                    color: page.textSecondary
                }
                Caption { text: AppLocalizations.verificationCode }
                Field {
                    glyph: "\uF483" // shield check
                    errorText: page.model.codeError
                    placeholderText: AppLocalizations.pleaseEnterVerificationCode
                    inputMethodHints: Qt.ImhDigitsOnly
                    text: page.model.code
                    onTextEdited: page.model.code = text
                }
                ErrorText { text: page.model.codeError }
                Caption { text: AppLocalizations.newPassword }
                PasswordField {
                    errorText: page.model.newPasswordError
                    placeholderText: AppLocalizations.pleaseEnterNewPassword
                    shown: page.newPasswordVisible
                    onToggled: page.newPasswordVisible = !page.newPasswordVisible
                    text: page.model.newPassword
                    onTextEdited: page.model.newPassword = text
                }
                ErrorText { text: page.model.newPasswordError }
                Caption { text: AppLocalizations.confirmNewPassword }
                PasswordField {
                    errorText: page.model.confirmationError
                    placeholderText: AppLocalizations.pleaseConfirmNewPassword
                    shown: page.confirmationVisible
                    onToggled: page.confirmationVisible = !page.confirmationVisible
                    text: page.model.confirmation
                    onTextEdited: page.model.confirmation = text
                }
                ErrorText { text: page.model.confirmationError }
                PrimaryButton {
                    Layout.topMargin: 16
                    text: AppLocalizations.resetPassword
                    busy: page.model.loading
                    onClicked: page.model.resetPassword()
                }
                Button {
                    flat: true
                    Layout.alignment: Qt.AlignHCenter
                    enabled: !page.model.loading
                    text: AppLocalizations.resendVerificationCode
                    Material.foreground: page.accent
                    onClicked: page.model.goBackToSendCode()
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                Label { textFormat: Text.PlainText; text: AppLocalizations.rememberPassword; font.pixelSize: 13; color: page.textSecondary }
                Button {
                    flat: true
                    text: AppLocalizations.backToLogin
                    Material.foreground: page.accent
                    onClicked: page.done()
                }
            }
        }
    }

    CaptchaDialog {}
}
