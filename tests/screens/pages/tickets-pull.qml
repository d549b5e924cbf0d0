// The ticket list pulled down: the pull indicator spins while the reload it started runs.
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
        property bool refreshing: true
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
    // The list is made by a loader; its indicator is armed as a release past the threshold would.
    function findIndicator(item) {
        if (item.objectName === "pullRefreshIndicator")
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findIndicator(item.children[i])
            if (found)
                return found
        }
        return null
    }
    Timer {
        interval: 1
        running: true
        onTriggered: {
            const indicator = shot.findIndicator(shot)
            if (indicator)
                indicator.armed = true
        }
    }
}
