// The home of an expired plan, disconnected, with the expired-sign-in dialog over it.
import QtQuick
import Vesk

AccountHomePage {
    implicitWidth: 400
    implicitHeight: 820
    model: QtObject {
        property bool tokenDialogShowing: true
        property bool connected: false
        property string statusTitle: AppLocalizations.disconnected
        property bool statusPlainConnected: false
        property string statusSubtitle: AppLocalizations.tapButtonToConnect
        property string downloadRate: "0 B/s"
        property string uploadRate: "0 B/s"
        function start() {}
        function relogin() {}
        property bool noticeFilled: false
        property string bannerTitle: ""
        property string bannerText: ""
        property bool supportAvailable: false
        property string mode: "global"
        property string selectorGroup: "GLOBAL"
        property string selectorNode: ""
        property bool showRecommendApps: false
        property var recommendApps: []
        signal noticeDialogRequested(var notices)
        function openNotices() {}
        function closeBanner() {}
        function openSupport() {}
        function setMode(next) { mode = next }
        function openNodes() {}
    }
    usageModel: QtObject {
        property string kind: "status"
        property string planName: ""
        property string expiryText: ""
        property bool expired: true
        property bool unlimited: false
        property string remainingText: ""
        property string totalText: ""
        property real progress: 0
        property bool progressRed: false
        property string warning: ""
        property color accent: "#E53935"
        property string icon: "clock"
        property string title: AppLocalizations.vuzuziSubscriptionExpired
        property string detail: AppLocalizations.vuzuziRenewToContinue
        property string expiryLine: AppLocalizations.vuzuziExpiryTime + ": 2026-12-01 08:00"
        property string buttonText: AppLocalizations.vuzuziRenewPlan
        function renew() {}
    }
    chainBanner: QtObject {
        property bool shown: true
        property bool tappable: true
        property string message: "代理链未生效"
        function open() {}
    }
    connectBinding: LiveConnectBinding { connected: false }
}
