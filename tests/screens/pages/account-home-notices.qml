// The signed-in home with the notice dialog open over the first of two Markdown notices.
import QtQuick
import QtQuick.Controls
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
        function start() { Qt.callLater(() => noticeDialog.open()) }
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
    NoticeDetailDialog {
        id: noticeDialog
        parent: Overlay.overlay
        model: NoticeDialogModel {
            notices: [
                { id: 1, title: "春节期间服务安排 / Holiday service notice", createdAt: 1769900000,
                  content: "春节期间**客服响应**可能延迟，节点服务不受影响。\n\nSupport replies may be slower over the holiday; the service itself is *not* affected.\n\n- 在线客服 / Live chat: 09:00–21:00\n- 工单 / Tickets: 24h\n\n> 详情见 [帮助中心](https://example.com/help)" },
                { id: 2, title: "新节点上线 / New nodes", createdAt: 1769800000, content: "新增日本、新加坡节点。" }
            ]
        }
    }
}
