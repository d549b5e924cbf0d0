// Login slots as the login page fills them, with plain controls standing in for its own widgets.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

LoginSlots {
    id: slots
    property color accent: "#29C9F2"
    property bool withError: false

    title: AppLocalizations.welcomeBack
    subtitle: AppLocalizations.loginToContinueAccount()
    action: LoginAction { label: AppLocalizations.vuzuziLogin; hasCallback: true }
    languageSelector: Component {
        Label { text: "🌐 " + AppLocalizations.language; font.pixelSize: 13 }
    }
    supportButton: Component {
        ToolButton { text: "?"; ToolTip.text: AppLocalizations.onlineSupport }
    }
    logo: Component {
        Item {
            implicitHeight: 66
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 66
                height: 66
                radius: 20
                gradient: Gradient {
                    GradientStop { position: 0; color: "#29C9F2" }
                    GradientStop { position: 1; color: "#7C5CFF" }
                }
            }
        }
    }
    emailLabel: Component { Label { text: AppLocalizations.emailAddress; font.pixelSize: 13; bottomPadding: 6 } }
    emailField: Component { TextField { text: "user@example.com" } }
    passwordLabel: Component { Label { text: AppLocalizations.password; font.pixelSize: 13; bottomPadding: 6 } }
    passwordField: Component { TextField { text: "secret-password"; echoMode: TextInput.Password } }
    optionsRow: Component {
        RowLayout {
            spacing: 8
            CheckBox {
                Layout.fillWidth: true
                Layout.leftMargin: -8
                text: AppLocalizations.vuzuziRememberPassword
                checked: true
                font.pixelSize: 13
            }
            Label {
                text: AppLocalizations.vuzuziForgotPassword
                color: slots.accent
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
    }
    errorBanner: withError ? errorComponent : null
    primaryButton: Component {
        Button {
            implicitHeight: 52
            text: AppLocalizations.vuzuziLogin
            highlighted: true
        }
    }
    footer: Component {
        Item {
            implicitHeight: 24
            Label {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: AppLocalizations.noAccountYet + AppLocalizations.vuzuziRegister
                font.pixelSize: 13
            }
        }
    }

    readonly property Component errorComponent: Component {
        Rectangle {
            implicitHeight: 40
            radius: 10
            color: Qt.rgba(0.9, 0.22, 0.21, 0.12)
            Label {
                anchors.centerIn: parent
                text: AppLocalizations.vuzuziLoadingConfig
                color: "#E53935"
            }
        }
    }
}
