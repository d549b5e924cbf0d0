// Home slots as the account home fills them, with stand-in cards and the selected node of the sample profile.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

HomeSlots {
    id: slots
    property bool connected: true
    property bool busy: false
    readonly property string node: {
        const all = screenContext.proxies && screenContext.proxies.proxies ? screenContext.proxies.proxies : {}
        const group = all["节点选择"]
        const auto = group ? all[group.now] : null
        return auto && auto.now ? auto.now : (group ? group.now : "")
    }

    liveStatus: HomeStatusSource {
        connected: slots.connected
        label: slots.connected ? "🇭🇰 香港 · " + AppLocalizations.connected : AppLocalizations.disconnected
        runTime: slots.connected ? "01:24:37" : ""
        up: slots.connected ? "312.4 KB/s" : "0 B/s"
        down: slots.connected ? "4.87 MB/s" : "0 B/s"
    }
    liveConnect: LiveConnectBinding {
        connected: slots.connected
        notReady: slots.busy
    }
    topItems: [
        Component {
            Item {
                implicitHeight: 48
                Rectangle {
                    x: 12
                    y: 6
                    width: parent.width - 24
                    height: 36
                    radius: 18
                    color: Qt.rgba(0.16, 0.79, 0.95, 0.14)
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 14
                        width: parent.width - 28
                        text: AppLocalizations.notice + " · 12月维护通知:香港节点将于周六凌晨升级"
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                }
            }
        }
    ]
    usage: Component {
        MockCard {
            title: "套餐 · Plan"
            value: "86.4 GB / 200 GB"
            detail: "2027-03-01"
        }
    }
    nodeSelector: Component {
        MockCard {
            title: AppLocalizations.nodeSelection
            value: slots.node
        }
    }
    outboundMode: Component {
        MockCard {
            title: AppLocalizations.global + " · " + AppLocalizations.direct
            value: AppLocalizations.rule
        }
    }
    connectArea: Component {
        Column {
            property real diameter: 160
            spacing: 10
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.diameter
                height: width
                radius: width / 2
                color: slots.connected ? "#22D3A6" : "#29C9F2"
                PowerIcon {
                    anchors.centerIn: parent
                    size: parent.width * 0.3
                    color: "white"
                }
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: (slots.connected ? AppLocalizations.connected : AppLocalizations.disconnected) + "  ↑ 312.4 KB/s  ↓ 4.87 MB/s"
                font.pixelSize: 13
            }
        }
    }
}
