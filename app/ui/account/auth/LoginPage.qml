import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The sign-in screen of "/login". The page builds its controls and hands them to the build's skin as login slots;
// every decision is the model's, and the router leaves this page once the sign-in is published.
Item {
    id: page

    // A LoginPageModel, or an object with the same members.
    property QtObject model: LoginPageModel {}
    readonly property bool dark: Material.theme === Material.Dark
    readonly property color accent: VeskUi.skinId === "classic" || VeskUi.skinId === "" ? "#29C9F2"
                                                                                        : VeskBrand.accentFor(dark)
    readonly property color textPrimary: VeskColors.textPrimary
    readonly property color textSecondary: VeskColors.textSecondary

    implicitWidth: 400
    implicitHeight: 760

    Component.onCompleted: if (page.model && page.model.start) page.model.start()

    component Caption: Label {
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: page.textSecondary
        bottomPadding: 6
    }
    component LinkButton: AbstractButton {
        id: link
        implicitHeight: 32
        implicitWidth: linkLabel.implicitWidth
        padding: 0
        contentItem: Label {
            id: linkLabel
            textFormat: Text.PlainText
            text: link.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: page.accent
            opacity: link.hovered ? 0.8 : 1
            verticalAlignment: Text.AlignVCenter
        }
        background: Item {}
    }
    component ErrorText: Label {
        textFormat: Text.PlainText
        visible: text.length > 0
        topPadding: 4
        color: KitColors.error
        font.pixelSize: 12
    }

    LoginSlots {
        id: loginSlots
        title: AppLocalizations.welcomeBack
        subtitle: AppLocalizations.loginToContinueAccount()
        languageSelector: Component {
            LanguageSelector { Material.foreground: page.textSecondary }
        }
        supportButton: page.model && page.model.supportAvailable ? supportComponent : null
        logo: Component {
            VeskLogo { size: 66 }
        }
        emailLabel: Component { Caption { text: AppLocalizations.vuzuziEmail } }
        emailField: Component {
            Column {
                VeskTextField {
                    objectName: "emailField"
                    width: parent.width
                    errorText: page.model ? page.model.emailError : ""
                    glyph: "\uF004" // account
                    placeholderText: AppLocalizations.vuzuziEmail
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    text: page.model ? page.model.email : ""
                    onTextEdited: page.model.email = text
                }
                ErrorText { text: page.model ? page.model.emailError : "" }
            }
        }
        passwordLabel: Component { Caption { text: AppLocalizations.vuzuziPassword } }
        passwordField: Component {
            Column {
                VeskPasswordField {
                    objectName: "passwordField"
                    width: parent.width
                    errorText: page.model ? page.model.passwordError : ""
                    placeholderText: AppLocalizations.vuzuziPassword
                    shown: page.model ? page.model.passwordVisible : false
                    onToggled: page.model.passwordVisible = !page.model.passwordVisible
                    text: page.model ? page.model.password : ""
                    onTextEdited: page.model.password = text
                    onAccepted: page.model.login()
                }
                ErrorText { text: page.model ? page.model.passwordError : "" }
            }
        }
        optionsRow: Component {
            RowLayout {
                spacing: 8
                CheckBox {
                    objectName: "rememberBox"
                    Accessible.name: AppLocalizations.vuzuziRememberPassword
                    padding: 0
                    implicitWidth: 20
                    implicitHeight: 20
                    checked: page.model ? page.model.remember : false
                    onToggled: page.model.remember = checked
                    Material.accent: page.accent
                }
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: AppLocalizations.vuzuziRememberPassword
                    font.pixelSize: 13
                    color: page.textPrimary
                    elide: Text.ElideRight
                    MouseArea {
                        anchors.fill: parent
                        onClicked: page.model.remember = !page.model.remember
                    }
                }
                LinkButton {
                    objectName: "mailLoginLink"
                    visible: page.model ? page.model.mailLoginEnabled : false
                    text: AppLocalizations.mailLoginEntry
                    onClicked: page.openOverlay("MailLoginSheet.qml")
                }
                LinkButton {
                    objectName: "forgotPasswordLink"
                    text: AppLocalizations.vuzuziForgotPassword
                    onClicked: page.openOverlay("ForgotPasswordPage.qml")
                }
            }
        }
        errorBanner: page.model && page.model.initFailed ? bannerComponent : null
        primaryButton: Component {
            VeskPrimaryButton {
                objectName: "loginButton"
                text: page.model ? page.model.buttonLabel : ""
                trailingGlyph: "\uF142" // chevron right
                hasAction: page.model ? page.model.canSubmit || page.model.busy : false
                loading: page.model ? page.model.busy : false
                onClicked: page.model.login()
            }
        }
        action: LoginAction {
            label: page.model ? page.model.buttonLabel : ""
            loading: page.model ? !page.model.canSubmit : true
            hasCallback: true
            onPressed: page.model.login()
        }
        footer: Component {
            Item {
                implicitHeight: 32
                Row {
                    anchors.centerIn: parent
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: AppLocalizations.noAccountYet
                        font.pixelSize: 13
                        color: page.textSecondary
                    }
                    LinkButton {
                        objectName: "registerLink"
                        anchors.verticalCenter: parent.verticalCenter
                        text: AppLocalizations.vuzuziRegister
                        onClicked: page.openOverlay("RegisterPage.qml")
                    }
                }
            }
        }
    }

    readonly property Component supportComponent: Component {
        ToolButton {
            objectName: "loginSupportButton"
            text: "\uF2CE" // headset
            font.family: "Material Design Icons"
            font.pixelSize: 22
            ToolTip.visible: hovered
            ToolTip.text: AppLocalizations.onlineSupport
            onClicked: CustomerService.open()
        }
    }
    readonly property Component bannerComponent: Component {
        Rectangle {
            objectName: "initErrorBanner"
            implicitHeight: bannerRow.implicitHeight + 20
            radius: 12
            color: page.dark ? "#141B2A" : "#FFFFFF"
            RowLayout {
                id: bannerRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 10
                Rectangle {
                    implicitWidth: 32
                    implicitHeight: 32
                    radius: 16
                    color: Qt.rgba(1, 0.65, 0.15, 0.18)
                    Label { textFormat: Text.PlainText; anchors.centerIn: parent; text: "📶"; font.pixelSize: 14 }
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: page.model ? page.model.initError : ""
                    font.pixelSize: 13
                    color: page.textPrimary
                }
                Button {
                    flat: true
                    text: AppLocalizations.vuzuziRetry
                    Material.foreground: page.accent
                    onClicked: page.model.retryInitialization()
                }
            }
        }
    }

    SkinLogin {
        anchors.fill: parent
        slots: loginSlots
    }

    // The registration and reset pages are plain pages pushed over this one, and the mail-link sheet a sheet over
    // it; none is a route: while signed out the redirect sends every route but "/login" back here.
    function openOverlay(file) {
        overlay.setSource(Qt.resolvedUrl(file), file === "MailLoginSheet.qml" && page.model
                          ? { prefillEmail: page.model.mailLoginEmail() } : {})
    }
    Loader {
        id: overlay
        objectName: "authOverlay"
        anchors.fill: parent
        z: 10
        active: source.toString().length > 0
        Connections {
            target: overlay.item
            ignoreUnknownSignals: true
            function onDone() {
                const closed = overlay.source.toString()
                overlay.source = ""
                if (!page.model)
                    return
                // Back from registration the new account's credentials fill the form; after a reset, and after
                // registration as well, the account initialisation runs again.
                if (closed.endsWith("RegisterPage.qml") && page.model.start)
                    page.model.start()
                else if (closed.endsWith("ForgotPasswordPage.qml") && page.model.initializeAccount)
                    page.model.initializeAccount()
            }
        }
    }
}
