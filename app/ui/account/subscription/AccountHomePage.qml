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
    readonly property bool dark: Material.theme === Material.Dark
    readonly property string skin: VeskUi.skinId === "" ? "classic" : VeskUi.skinId
    readonly property color textPrimary: dark ? "#F3F6FC" : "#0E1524"

    implicitWidth: 400
    implicitHeight: 760
    background: Rectangle {
        color: page.skin === "orb" ? (page.dark ? "#1C2347" : "#EAF1FF")
             : page.skin === "brand" ? VeskBrand.accentFor(page.dark)
             : (page.dark ? "#0B1120" : "#F4F7FE")
    }

    Component.onCompleted: if (page.model && page.model.start) page.model.start()

    SkinHomeBody {
        anchors.fill: parent
        slots: HomeSlots {
            compact: false
            topItems: [
                Component {
                    ProxyChainIssueBanner {
                        model: page.chainBanner
                        leftInset: 10
                        topInset: 8
                        rightInset: 10
                    }
                }
            ]
            usage: Component {
                SubscriptionUsageCard { model: page.usageModel }
            }
            liveStatus: HomeStatusSource {
                connected: page.model ? page.model.connected : false
                label: page.model ? page.model.statusTitle : ""
                runTime: page.model && page.model.connected ? page.model.statusSubtitle : ""
                up: page.model ? page.model.uploadRate : ""
                down: page.model ? page.model.downloadRate : ""
            }
            liveConnect: page.connectBinding
            connectArea: Component {
                Column {
                    id: area
                    property real diameter: 200
                    spacing: 0
                    BoardConnectButton {
                        anchors.horizontalCenter: parent.horizontalCenter
                        diameter: area.diameter
                    }
                    Item { width: 1; height: 22 }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, page.width - 40)
                        text: page.model ? page.model.statusTitle : ""
                        elide: Text.ElideRight
                        color: page.model && page.model.statusPlainConnected ? (page.dark ? "#81C784" : "#388E3C")
                                                                            : page.textPrimary
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: page.model ? page.model.statusSubtitle : ""
                        font.pixelSize: 11
                        color: page.textPrimary
                        opacity: page.model && page.model.connected ? 0.55 : 0.5
                    }
                    Item { width: 1; height: 8 }
                    // Kept in place while disconnected so the layout does not move.
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        opacity: page.model && page.model.connected ? 1 : 0
                        implicitWidth: speeds.implicitWidth + 28
                        implicitHeight: speeds.implicitHeight + 12
                        radius: 20
                        color: page.dark ? Qt.rgba(0.16, 0.79, 0.95, 0.14) : Qt.rgba(0.16, 0.79, 0.95, 0.12)
                        Row {
                            id: speeds
                            anchors.centerIn: parent
                            spacing: 10
                            Label { text: "\u2193 " + (page.model ? page.model.downloadRate : ""); font.pixelSize: 12; color: page.textPrimary }
                            Rectangle { width: 1; height: 12; anchors.verticalCenter: parent.verticalCenter; color: Qt.rgba(0.5, 0.5, 0.5, 0.4) }
                            Label { text: "\u2191 " + (page.model ? page.model.uploadRate : ""); font.pixelSize: 12; color: page.textPrimary }
                        }
                    }
                }
            }
        }
    }

    Dialog {
        id: tokenDialog
        anchors.centerIn: parent
        modal: true
        visible: page.model ? page.model.tokenDialogShowing : false
        closePolicy: Popup.NoAutoClose
        title: AppLocalizations.vuzuziTokenExpiredTitle
        Label {
            width: Math.min(320, page.width - 80)
            text: AppLocalizations.vuzuziTokenExpiredContent
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                text: AppLocalizations.vuzuziRelogin
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                onClicked: page.model.relogin()
            }
        }
    }
}
