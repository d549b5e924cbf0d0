// A mail-link login sheet model with fixed answers, for the screenshots.
import QtQml
import Vesk

QtObject {
    signal closeRequested()
    property string email: "user@example.com"
    property string link: ""
    property bool sending: false
    property bool submitting: false
    property bool linkSent: false
    function send() {}
    function submit() {}
    function pasteFromClipboard() {}
    function sendAgain() {}
}
