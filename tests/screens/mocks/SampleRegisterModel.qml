// A registration page model with fixed answers, for the screenshots.
import QtQml
import Vesk

QtObject {
    signal closeRequested()
    signal inviteCodeRequired()
    signal captchaBlocked(string body)
    property bool configLoading: false
    property var suffixes: []
    property bool emailVerify: true
    property bool inviteForce: false
    readonly property string inviteLabel: inviteForce ? AppLocalizations.vuzuziInviteCode + " *"
                                                      : AppLocalizations.inviteCodeOptional
    property bool inviteLocked: false
    property string email: "new.user@example.com"
    property string prefix: ""
    property int suffixIndex: 0
    property string password: "longpassword"
    property string confirmation: "longpassword"
    property string inviteCode: ""
    property string emailCode: ""
    property string emailError: ""
    property string passwordError: ""
    property string confirmationError: ""
    property string codeError: ""
    property bool submitting: false
    property bool sendingCode: false
    function sendEmailCode() {}
    function registerAccount() {}
    function syncFromConfig() {}
    function websiteToOpen() { return "https://panel.example.com" }
    function openWebsite() {}
}
