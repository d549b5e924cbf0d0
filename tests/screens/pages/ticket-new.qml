// The new-ticket sheet over the list, with an uploaded picture and the high priority chosen.
import QtQuick
import QtQuick.Controls.Material
import Vesk

TicketPage {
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
        property string view: "list"
        property string error: ""
        property bool refreshing: false
        property var tickets: [
            { id: 14, subject: "VPN 香港节点连接缓慢，晚高峰经常超时，请帮忙看一下",
              stateLabel: AppLocalizations.ticketReplied, stateTone: "green",
              priorityLabel: AppLocalizations.priorityHigh, priorityTone: "red", time: AppLocalizations.minutesAgo(5) },
            { id: 13, subject: "Refund for the yearly plan",
              stateLabel: AppLocalizations.awaitingReply, stateTone: "orange",
              priorityLabel: AppLocalizations.priorityMedium, priorityTone: "orange", time: AppLocalizations.hoursAgo(3) },
            { id: 9, subject: "How do I use the client on a router?",
              stateLabel: AppLocalizations.ticketClosed, stateTone: "grey",
              priorityLabel: AppLocalizations.priorityLow, priorityTone: "teal", time: AppLocalizations.daysAgo(12) },
            { id: 4, subject: "Old question",
              stateLabel: AppLocalizations.ticketClosed, stateTone: "grey",
              priorityLabel: AppLocalizations.priorityNormal, priorityTone: "grey", time: "2026-09-30" }
        ]
        function refresh() {}
        function retry() {}
        function back() {}
        function openTicket(id) {}
    }
    sheetOpen: true
    sheetContent: Component {
        CreateTicketSheet {
            model: QtObject {
                property string subject: "Cannot connect"
                property string description: "Since this morning no node connects."
                property int priority: 2
                property bool submitting: false
                property bool uploading: false
                property bool imageUpload: true
                property var images: ["qrc:/qt/qml/Vesk/assets/images/icon.ico", "qrc:/qt/qml/Vesk/assets/images/icon.ico"]
                signal submitted()
                function submit() {}
                function pickAndUploadImage() {}
                function removeImage(index) {}
            }
        }
    }
}
