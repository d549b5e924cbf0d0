import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The registration page, stacked over the login page; the form follows the panel's guest configuration and
// every decision is the model's.
Page {
    id: page

    property QtObject model: RegisterPageModel {}
    readonly property bool dark: Material.theme === Material.Dark
    readonly property color accent: VeskUi.skinId === "classic" || VeskUi.skinId === "" ? "#29C9F2"
                                                                                        : VeskBrand.accentFor(dark)
    readonly property color textPrimary: VeskColors.textPrimary
    readonly property color textSecondary: VeskColors.textSecondary
    property bool passwordVisible: false
    property bool confirmationVisible: false
    property string blockedBody: ""

    signal done()

    implicitWidth: 400
    implicitHeight: 760
    background: VeskBackground {}

    Connections {
        target: page.model
        function onCloseRequested() { page.done() }
        function onInviteCodeRequired() { inviteDialog.open() }
        function onCaptchaBlocked(body) {
            page.blockedBody = body
            blockedDialog.open()
        }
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

    header: ToolBar {
        Material.background: "transparent"
        Material.foreground: page.textPrimary
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                text: "←"
                font.pixelSize: 20
                onClicked: page.done()
            }
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: AppLocalizations.createAccount
                font.pixelSize: 18
                font.bold: true
                color: page.textPrimary
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: page.model.configLoading
        running: visible
        Material.accent: page.accent
    }

    Flickable {
        anchors.fill: parent
        visible: !page.model.configLoading
        contentHeight: column.implicitHeight + 40
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(400, parent.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 0

            Label {
                Layout.fillWidth: true
                Layout.topMargin: 8
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: AppLocalizations.fillInfoToRegister
                font.pixelSize: 13
                color: page.textSecondary
            }

            Caption { text: AppLocalizations.emailAddress }
            Field {
                objectName: "emailField"
                visible: page.model.suffixes.length === 0
                glyph: "\uF1EE" // email
                errorText: page.model.emailError
                placeholderText: AppLocalizations.pleaseEnterYourEmailAddress
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                text: page.model.email
                onTextEdited: page.model.email = text
            }
            RowLayout {
                visible: page.model.suffixes.length > 0
                Layout.fillWidth: true
                spacing: 8
                Field {
                    Layout.preferredWidth: 5
                    placeholderText: AppLocalizations.pleaseEnterEmailPrefix
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    text: page.model.prefix
                    onTextEdited: page.model.prefix = text
                }
                Label { textFormat: Text.PlainText; text: "@"; color: page.textPrimary; font.pixelSize: 15 }
                ComboBox {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 4
                    model: page.model.suffixes
                    currentIndex: page.model.suffixIndex
                    onActivated: function(index) { page.model.suffixIndex = index }
                }
            }
            ErrorText { text: page.model.emailError }

            Caption { text: AppLocalizations.password }
            PasswordField {
                errorText: page.model.passwordError
                placeholderText: AppLocalizations.pleaseEnterAtLeast8CharsPassword
                shown: page.passwordVisible
                onToggled: page.passwordVisible = !page.passwordVisible
                text: page.model.password
                onTextEdited: page.model.password = text
            }
            ErrorText { text: page.model.passwordError }

            Caption { text: AppLocalizations.confirmNewPassword }
            PasswordField {
                errorText: page.model.confirmationError
                placeholderText: AppLocalizations.pleaseReEnterPassword
                shown: page.confirmationVisible
                onToggled: page.confirmationVisible = !page.confirmationVisible
                text: page.model.confirmation
                onTextEdited: page.model.confirmation = text
            }
            ErrorText { text: page.model.confirmationError }

            Caption {
                visible: page.model.emailVerify
                text: AppLocalizations.emailVerificationCode
            }
            RowLayout {
                visible: page.model.emailVerify
                Layout.fillWidth: true
                Field {
                    objectName: "codeField"
                    placeholderText: AppLocalizations.pleaseEnterEmailVerificationCode
                    inputMethodHints: Qt.ImhDigitsOnly
                    text: page.model.emailCode
                    onTextEdited: page.model.emailCode = text
                }
                BusyIndicator {
                    visible: page.model.sendingCode
                    running: visible
                    implicitWidth: 20
                    implicitHeight: 20
                }
                Button {
                    objectName: "sendCodeButton"
                    visible: !page.model.sendingCode
                    flat: true
                    text: AppLocalizations.sendVerificationCode
                    Material.foreground: page.accent
                    onClicked: page.model.sendEmailCode()
                }
            }
            ErrorText { visible: page.model.emailVerify && text.length > 0; text: page.model.codeError }

            Caption { text: page.model.inviteLabel }
            Field {
                objectName: "inviteField"
                enabled: !page.model.inviteLocked
                placeholderText: AppLocalizations.pleaseEnterInviteCode
                text: page.model.inviteCode
                onTextEdited: page.model.inviteCode = text
            }

            VeskPrimaryButton {
                id: registerButton
                objectName: "registerButton"
                Layout.topMargin: 20
                text: AppLocalizations.registerAccount
                loading: page.model.submitting
                onClicked: page.model.registerAccount()
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                Label { textFormat: Text.PlainText; text: AppLocalizations.alreadyHaveAccount; font.pixelSize: 13; color: page.textSecondary }
                Button {
                    flat: true
                    text: AppLocalizations.loginNow
                    Material.foreground: page.accent
                    onClicked: page.done()
                }
            }
        }
    }

    CommonDialog {
        id: inviteDialog
        parent: Overlay.overlay
        title: AppLocalizations.inviteCodeRequired
        Label {
            width: inviteDialog.box.width
            wrapMode: Text.Wrap
            color: KitColors.onSurfaceVariant
            textFormat: Text.PlainText
            text: AppLocalizations.inviteCodeRequiredMessage
        }
        actions: [
            Button {
                flat: true
                text: AppLocalizations.iUnderstand
                onClicked: inviteDialog.finish("ok")
            }
        ]
    }

    CommonDialog {
        id: blockedDialog
        parent: Overlay.overlay
        title: AppLocalizations.captchaGateTitle
        Label {
            width: blockedDialog.box.width
            wrapMode: Text.Wrap
            color: KitColors.onSurfaceVariant
            textFormat: Text.PlainText
            text: page.blockedBody
        }
        actions: [
            Button {
                flat: true
                text: AppLocalizations.iKnow
                onClicked: blockedDialog.finish("dismiss")
            },
            Button {
                flat: true
                visible: page.model.websiteToOpen().length > 0
                text: AppLocalizations.openWebsite
                onClicked: {
                    blockedDialog.finish("website")
                    page.model.openWebsite()
                }
            }
        ]
    }

    CaptchaDialog {}
}
