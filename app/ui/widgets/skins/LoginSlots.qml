// What the login page hands a skin: its own widgets (components), texts and the login action.
import QtQml
import Vesk

QtObject {
    property Component languageSelector: null
    property Component supportButton: null
    property Component logo: null
    property string title
    property string subtitle
    property Component emailLabel: null
    property Component emailField: null
    property Component passwordLabel: null
    property Component passwordField: null
    property Component optionsRow: null
    property Component errorBanner: null
    property Component primaryButton: null
    property LoginAction action: LoginAction {}
    property Component footer: null
}
