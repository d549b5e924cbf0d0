// The classic skin's home body: the account home's own connect area in the middle of a glowing background, the
// usage card beside the node selector and the outbound-mode switch at the bottom.
import QtQuick
import QtQuick.Controls.Material
import Vesk

HomeAccentScope {
    id: home
    property HomeSlots slots: HomeSlots {}
    readonly property bool dark: Material.theme === Material.Dark
    readonly property var tones: VeskUi.palette(dark, Material.background, VeskUi.buildBrandText())
    readonly property var backdrop: VeskColors.homeBgColors(dark)

    // The home widgets take their accents from here.
    accent: tones.homeAccent
    secondary: tones.homeSecondary
    onAccent: tones.homeOnAccent
    // The secondary text colour the classic login page uses too.
    readonly property color textSecondary: dark ? "#8B95A5" : "#5A6379"
    readonly property real glow: dark ? 1 : 0.32

    implicitWidth: 400
    implicitHeight: 720

    // The backdrop is drawn once into a picture of its own and only copied in every later frame: the gradient and
    // three large glows cost a software-drawn window most of each frame, and a home at rest still draws a frame a
    // second for its run time.
    Item {
        anchors.fill: parent
        layer.enabled: true
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: home.backdrop[0] }
                GradientStop { position: 0.5; color: home.backdrop[1] }
                GradientStop { position: 1; color: home.backdrop[2] }
            }
        }
        Item {
            anchors.fill: parent
            clip: true
            SkinRadial {
                x: -150
                y: -180
                diameter: 560
                color: "#29C9F2"
                strength: 0.42 * home.glow
            }
            SkinRadial {
                x: (parent.width - diameter) / 2
                y: (parent.height - diameter) / 2 * (1 - 0.18)
                diameter: 480
                color: "#29C9F2"
                strength: 0.26 * home.glow
            }
            SkinRadial {
                x: parent.width - diameter + 170
                y: parent.height - diameter + 140
                diameter: 600
                color: "#7C5CFF"
                strength: 0.42 * home.glow
            }
        }
    }

    HomeFitLayout {
        width: home.slots.compact ? Math.min(480, home.width) : home.width
        height: home.height
        anchors.horizontalCenter: parent.horizontalCenter
        compact: home.slots.compact
        topItems: home.slots.topItems
        center: Component {
            Column {
                property real diameter: 0
                spacing: 0
                SizedLoader {
                    anchors.horizontalCenter: parent.horizontalCenter
                    diameter: parent.diameter
                    sourceComponent: home.slots.connectArea
                }
                ExitCountryLabel {
                    anchors.horizontalCenter: parent.horizontalCenter
                    color: home.textSecondary
                    fontSize: 12
                }
            }
        }
        bottomPart: Component {
            Item {
                implicitHeight: cards.height + 8
                Row {
                    id: cards
                    x: 10
                    width: parent.width - 20
                    height: Math.max(usage.implicitHeight, 2 * Math.max(selector.implicitHeight, mode.implicitHeight) + 8)
                    spacing: 8
                    Loader {
                        id: usage
                        width: (cards.width - 8) * 0.54
                        height: cards.height
                        sourceComponent: home.slots.usage
                    }
                    Column {
                        id: side
                        width: (cards.width - 8) * 0.46
                        height: cards.height
                        spacing: 8
                        Loader {
                            id: selector
                            width: side.width
                            height: (side.height - 8) / 2
                            sourceComponent: home.slots.nodeSelector
                        }
                        Loader {
                            id: mode
                            width: side.width
                            height: (side.height - 8) / 2
                            sourceComponent: home.slots.outboundMode
                        }
                    }
                }
            }
        }
    }
}
