// The home after a sign-in whose subscription import failed: the reason and its retry, no spinner.
import QtQuick
import Vesk

AccountHomePage {
    implicitWidth: 400
    implicitHeight: 820
    model: QtObject {
        property bool tokenDialogShowing: false
        property string importFailure: "网络连接失败，请检查网络设置后重试"
        function retryImport() {}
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
        property string kind: "usage"
        property string planName: "Pro 200G"
        property string expiryText: "2027-03-01"
        property bool expired: false
        property bool unlimited: false
        property string remainingText: "18.4 GB"
        property string totalText: "200 GB"
        property real progress: 0.908
        property bool progressRed: true
        property string warning: AppLocalizations.subscriptionTrafficLow
        property color accent: "transparent"
        property string icon: ""
        property string title: ""
        property string detail: ""
        property string expiryLine: ""
        property string buttonText: AppLocalizations.vuzuziRenewPlan
        function renew() {}
    }
    chainBanner: QtObject {
        property bool shown: false
        property bool tappable: true
        property string message: "代理链未生效"
        function open() {}
    }
    connectBinding: LiveConnectBinding { connected: false }
}
