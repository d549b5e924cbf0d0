import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The signed-in home of "/": the page fills the home slots and the build's skin lays them out. The status line,
// the speed strip, the usage card and the expired-sign-in dialog follow their models.
Page {
    id: page

    // An AccountHomePageModel, or an object with the same members.
    property QtObject model: AccountHomePageModel {}
    // A SubscriptionUsageCardModel, or an object with the same members.
    property QtObject usageModel: SubscriptionUsageCardModel {}
    property QtObject chainBanner: ProxyChainIssueBannerModel { tappable: true }
    property LiveConnectBinding connectBinding: LiveConnectToggle {}
    // The home widgets' models; none means each widget makes the client's own.
    property QtObject bannerModel: null
    property QtObject nodeModel: null
    property QtObject modeModel: null
    readonly property bool dark: Material.theme === Material.Dark
    readonly property string skin: VeskUi.skinId === "" ? "classic" : VeskUi.skinId
    readonly property color textPrimary: VeskColors.textPrimary

    implicitWidth: 400
    implicitHeight: 760
    background: Rectangle {
        color: VeskUi.homeBackground(page.dark)
    }

    Component.onCompleted: if (page.model && page.model.start) page.model.start()

    // Chip icons: 28 px from a 600 px wide window on, else 24; the round chip is 20 px larger.
    readonly property int chipIcon: page.width >= 600 ? 28 : 24

    component AppBarChip: ToolButton {
        id: chip
        property string glyph: ""
        property string tip: ""
        property int iconSize: 24
        property color ink: "black"
        implicitWidth: iconSize + 20
        implicitHeight: iconSize + 20
        padding: 0
        contentItem: Text {
            textFormat: Text.PlainText
            text: chip.glyph
            font.family: "Material Design Icons"
            font.pixelSize: chip.iconSize
            color: chip.ink
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: width / 2
            color: chip.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.18) : "transparent"
        }
        ToolTip.visible: hovered && tip !== ""
        ToolTip.text: tip
        // The glyph says nothing to a screen reader; the tip names the chip.
        Accessible.name: tip
    }

    header: ToolBar {
        objectName: "homeAppBar"
        Material.elevation: 0
        background: Item {}
        implicitHeight: page.chipIcon + 28
        AppBarChip {
            objectName: "noticeChip"
            iconSize: page.chipIcon
            ink: page.textPrimary
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            // bell / bell outline
            glyph: page.model && page.model.noticeFilled ? "\uF09A" : "\uF09C"
            tip: AppLocalizations.notice
            onClicked: page.model.openNotices()
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            AppBarChip {
                objectName: "supportChip"
                iconSize: page.chipIcon
                ink: page.textPrimary
                visible: page.model ? page.model.supportAvailable : false
                glyph: "\uF2CE" // headset
                tip: AppLocalizations.onlineSupport
                onClicked: page.model.openSupport()
            }
            AppBarChip {
                objectName: "tunChip"
                iconSize: page.chipIcon
                ink: page.textPrimary
                glyph: "\uF003" // access point network
                tip: AppLocalizations.tun
                onClicked: tunPopover.open()
            }
        }
    }

    SkinHomeBody {
        anchors.fill: parent
        slots: HomeSlots {
            compact: false
            topItems: [
                Component {
                    NoticeBanner { model: page.bannerModel }
                },
                Component {
                    ProxyChainIssueBanner {
                        model: page.chainBanner
                        leftInset: 10
                        topInset: 8
                        rightInset: 10
                    }
                },
                Component {
                    // A failed import says why, with a retry, instead of leaving the home waiting for nodes.
                    Item {
                        id: failure
                        objectName: "importFailureBar"
                        readonly property string reason: page.model && page.model.importFailure ? page.model.importFailure : ""
                        visible: reason !== ""
                        implicitHeight: visible ? failureBox.height + 8 : 0
                        Rectangle {
                            id: failureBox
                            x: 10
                            y: 8
                            width: parent.width - 20
                            height: failureRow.implicitHeight + 12
                            radius: 12
                            color: page.dark ? Qt.rgba(0.94, 0.33, 0.31, 0.16) : Qt.rgba(0.94, 0.33, 0.31, 0.10)
                            RowLayout {
                                id: failureRow
                                anchors.fill: parent
                                anchors.leftMargin: 12
                                anchors.rightMargin: 4
                                spacing: 8
                                Label {
                                    Layout.fillWidth: true
                                    textFormat: Text.PlainText
                                    text: failure.reason
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 13
                                    color: page.dark ? "#FFAB91" : "#C62828"
                                }
                                Button {
                                    objectName: "importRetry"
                                    text: AppLocalizations.retry
                                    flat: true
                                    onClicked: page.model.retryImport()
                                }
                            }
                        }
                    }
                },
                Component {
                    RecommendAppsSection {
                        visible: page.model ? page.model.showRecommendApps && page.model.recommendApps.length > 0 : false
                        apps: page.model ? page.model.recommendApps : []
                        dark: page.dark
                    }
                }
            ]
            nodeSelector: Component {
                NodeSelectorBar { model: page.nodeModel }
            }
            outboundMode: Component {
                BoardOutboundMode { model: page.modeModel }
            }
            usage: Component {
                SubscriptionUsageCard { model: page.usageModel }
            }
            liveStatus: LiveHomeStatus {}
            liveConnect: page.connectBinding
            connectArea: Component {
                Column {
                    id: area
                    property real diameter: 200
                    spacing: 0
                    FirstConnectHint {
                        anchors.horizontalCenter: parent.horizontalCenter
                        BoardConnectButton { diameter: area.diameter }
                    }
                    Item { width: 1; height: 22 }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, page.width - 40)
                        textFormat: Text.PlainText
                        text: page.model ? page.model.statusTitle : ""
                        elide: Text.ElideRight
                        color: page.model && page.model.statusPlainConnected ? (page.dark ? "#81C784" : "#388E3C")
                                                                            : page.textPrimary
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        textFormat: Text.PlainText
                        text: page.model ? page.model.statusSubtitle : ""
                        font.pixelSize: 11
                        color: page.textPrimary
                        opacity: page.model && page.model.connected ? 0.55 : 0.5
                    }
                    Item { width: 1; height: 8 }
                    // Kept in place while disconnected so the layout does not move.
                    Rectangle {
                        id: speedPill
                        anchors.horizontalCenter: parent.horizontalCenter
                        opacity: page.model && page.model.connected ? 1 : 0
                        implicitWidth: speeds.implicitWidth + 28
                        implicitHeight: speeds.implicitHeight + 12
                        radius: 20
                        readonly property var fill: VeskColors.homeSpeedColors(page.dark)
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: speedPill.fill[0] }
                            GradientStop { position: 1; color: speedPill.fill[1] }
                        }
                        Row {
                            id: speeds
                            anchors.centerIn: parent
                            spacing: 10
                            Label { textFormat: Text.PlainText; text: "\u2193 " + (page.model ? page.model.downloadRate : ""); font.pixelSize: 12; color: page.textPrimary }
                            Rectangle { width: 1; height: 12; anchors.verticalCenter: parent.verticalCenter; color: Qt.rgba(0.5, 0.5, 0.5, 0.4) }
                            Label { textFormat: Text.PlainText; text: "\u2191 " + (page.model ? page.model.uploadRate : ""); font.pixelSize: 12; color: page.textPrimary }
                        }
                    }
                }
            }
        }
    }

    // The TUN switch, anchored under the app bar's right end.
    Popup {
        id: tunPopover
        objectName: "tunPopover"
        x: page.width - width - 8
        y: 64 - (page.header ? page.header.height : 0)
        width: 260
        padding: 0
        modal: false
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        background: Rectangle {
            radius: 16
            color: page.dark ? "#1E2433" : "#FFFFFF"
            border.color: page.dark ? "#2A3245" : "#E0E5EC"
        }
        contentItem: ListItem {
            title: AppLocalizations.tun
            subtitle: AppLocalizations.tunDesc
            delegate: SwitchDelegate {
                value: tunNetwork.tun
                onChanged: (value) => tunNetwork.tun = value
            }
            NetworkSettingsModel { id: tunNetwork }
        }
    }

    CommonDialog {
        id: tokenDialog
        parent: Overlay.overlay
        dismissible: false
        visible: page.model ? page.model.tokenDialogShowing : false
        title: AppLocalizations.vuzuziTokenExpiredTitle
        Label {
            width: tokenDialog.box.width
            textFormat: Text.PlainText
            text: AppLocalizations.vuzuziTokenExpiredContent
            wrapMode: Text.Wrap
            color: KitColors.onSurfaceVariant
        }
        actions: [
            Button {
                text: AppLocalizations.vuzuziRelogin
                flat: true
                onClicked: page.model.relogin()
            }
        ]
    }
}
