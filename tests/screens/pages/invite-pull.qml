// The invite page pulled down: the pull indicator spins while the refresh it started runs.
import QtQuick
import QtQuick.Controls.Material
import Vesk

InvitePage {
    id: shot
    Binding { target: KitColors; property: "dark"; value: shot.Material.theme === Material.Dark }
    implicitWidth: 420
    implicitHeight: 900
    model: QtObject {
        property bool full: true
        property string view: "content"
        property int tab: 0
        property string error: ""
        property string walletBalance: "¥12.50"
        property string commissionBalance: full ? "¥1.2k" : "¥0.00"
        property var stats: full ? ({ invitees: "12", rate: "10%", earnings: "¥45.00", pending: "¥12.00" })
                                 : ({ invitees: "0", rate: "10%", earnings: "¥0.00", pending: "¥0.00" })
        property string codesTitle: AppLocalizations.inviteCodesList + (full ? " (2)" : " (0)")
        property var codes: full ? [
            { code: "A1B2C3D4", created: "2026-03-07 09:05", link: "https://panel.example.com/#/register?code=A1B2C3D4" },
            { code: "E5F6G7H8", created: "2026-04-12 18:30", link: "https://panel.example.com/#/register?code=E5F6G7H8" }
        ] : []
        property bool generating: false
        property var history: full ? [
            { amount: "¥15.00", tradeNo: "2026100001", statusLabel: AppLocalizations.commissionValid, statusColor: "#4CAF50", date: "2026-03-07" },
            { amount: "¥8.80", tradeNo: "2026100002736451928374", statusLabel: AppLocalizations.commissionPendingConfirm, statusColor: "#FF9800", date: "2026-03-09" },
            { amount: "¥3.20", tradeNo: "2026100003", statusLabel: AppLocalizations.unknown, statusColor: "#9E9E9E", date: "2026-03-10" }
        ] : []
        property bool historyLoading: false
        property bool hasMoreHistory: full
        property bool refreshing: true
        function afterFirstFrame() {}
        function refresh() {}
        function createCode() {}
        function loadMore() {}
        function copyLink(row) {}
        function copyText(t) {}
        function openTransfer() {}
        function openWithdraw() {}
    }
    // The content is made by a loader; its indicator is armed, as a release past the threshold would, before the
    // first frame.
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
    Component.onCompleted: {
        const indicator = shot.findIndicator(shot)
        if (indicator)
            indicator.armed = true
    }
}
