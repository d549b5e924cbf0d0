// A conversation with replies, a picture and a picture that fails to load, and the reply bar.
import QtQuick
import QtQuick.Controls.Material
import Vesk

TicketDetailPage {
    id: shot
    // The kit colours follow the picture's theme, as the client's theme sets them.
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }
    implicitWidth: 420
    implicitHeight: 760
    model: QtObject {
        property string view: "data"
        property string error: ""
        property bool refreshing: false
        property string subject: "Cannot connect to the Hong Kong nodes since this morning"
        property string stateLabel: AppLocalizations.ticketReplied
        property string stateTone: "green"
        property string number: "#14"
        property string createdDate: "2026-12-15"
        property bool closed: false
        property bool sending: false
        property bool uploading: false
        property bool imageUpload: true
        property string replyText: ""
        property var messages: [
            { isMe: true, markdown: true, time: "12/15 09:07",
              parts: [{ kind: "text", value: "No node connects since this morning. Screenshot:", rich: "<p>No node connects since this morning. Screenshot:</p>" },
                      { kind: "image", value: "qrc:/qt/qml/Vesk/assets/images/icon.ico" }] },
            { isMe: false, markdown: false, time: "12/15 10:30",
              parts: [{ kind: "text", value: "您好，香港节点正在维护，请先切换到日本节点。" }] },
            { isMe: false, markdown: true, time: "11:02",
              parts: [{ kind: "text", value: "See [the status page](https://status.example) for details.", rich: "<p>See <a href=\"https://status.example\">the status page</a> for details.</p>" },
                      { kind: "image", value: "qrc:/qt/qml/Vesk/assets/images/missing.png" }] },
            { isMe: true, markdown: false, time: "11:15",
              parts: [{ kind: "text", value: "Thanks, Japan works." }] }
        ]
        signal scrollToBottom()
        function start() {}
        function refresh() {}
        function retry() {}
        function back() {}
        function send() {}
        function requestClose() {}
        function pickAndUploadImage() {}
        function openLink(link) {}
    }
}
