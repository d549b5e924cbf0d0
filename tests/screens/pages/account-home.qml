// The signed-in home, connected, with a plan nearly used up.
import QtQuick
import Vesk
import "../mocks"

AccountHomePage {
    implicitWidth: 400
    implicitHeight: 820
    model: QtObject {
        property bool tokenDialogShowing: false
        property bool connected: true
        property string statusTitle: "🇭🇰 香港 HK 01"
        property bool statusPlainConnected: false
        property string statusSubtitle: "01:24:37"
        property string downloadRate: "4.87 MB/s"
        property string uploadRate: "312 KB/s"
        function start() {}
        function relogin() {}
        property bool noticeFilled: true
        property string bannerTitle: "春节期间服务安排 / Holiday service notice"
        property string bannerText: ""
        property bool supportAvailable: true
        property string mode: "rule"
        property string selectorGroup: "Proxy"
        property string selectorNode: "🇭🇰 香港 HK 01"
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
        property string message: ""
        function open() {}
    }
    connectBinding: LiveConnectBinding { connected: true }
    SampleHomeWidgets { id: widgets }
    bannerModel: widgets.banner
    nodeModel: widgets.node
    modeModel: widgets.mode
}
