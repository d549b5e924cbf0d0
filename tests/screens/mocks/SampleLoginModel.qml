// A login page model with fixed answers, for the screenshots.
import QtQml
import Vesk

QtObject {
    property string email: "user@example.com"
    property string password: "secret-password"
    property bool remember: true
    property bool passwordVisible: false
    property string emailError: ""
    property string passwordError: ""
    property bool configLoading: false
    property bool initFailed: false
    property string initError: AppLocalizations.errConnFailed
    property bool busy: false
    readonly property bool canSubmit: !configLoading && !busy
    readonly property string buttonLabel: configLoading ? AppLocalizations.vuzuziLoadingConfig : AppLocalizations.vuzuziLogin
    property bool mailLoginEnabled: true
    property bool supportAvailable: true
    function start() {}
    function login() {}
    function retryInitialization() {}
}
