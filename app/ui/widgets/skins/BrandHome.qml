// The brand skin's home body: the white connect disc and the connection state on the brand gradient, above a
// sheet-like panel with the rates and the cards; on a wide window the panel becomes the right-hand column.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

BrandHomeScope {
    id: home
    property HomeSlots slots: HomeSlots {}
    readonly property color ink: dark ? "white" : "#1B2140"
    readonly property color panelColor: dark ? "#141A2E" : "white"
    readonly property color onBrand: tones.onBrand
    readonly property bool wide: VeskUi.useWideLayout(slots.compact, width)

    implicitWidth: 400
    implicitHeight: 720

    component Stat: Row {
        property string glyph
        property color discColor
        property color discInk
        property string caption
        property string value
        property color textColor
        spacing: 10
        Rectangle {
            width: 34
            height: 34
            radius: 17
            color: parent.discColor
            anchors.verticalCenter: parent.verticalCenter
            Label {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: parent.parent.glyph
                font.pixelSize: 18
                font.weight: Font.Bold
                color: parent.parent.discInk
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            Label {
                textFormat: Text.PlainText
                text: parent.parent.value
                font.pixelSize: 15
                font.weight: Font.Bold
                color: parent.parent.textColor
            }
            Label {
                textFormat: Text.PlainText
                text: parent.parent.caption
                font.pixelSize: 11
                color: Qt.rgba(parent.parent.textColor.r, parent.parent.textColor.g, parent.parent.textColor.b, 0.5)
            }
        }
    }

    Component {
        id: panelContent
        Column {
            spacing: 0
            Item {
                id: stats
                width: parent.width
                height: Math.max(downStat.implicitHeight, upStat.implicitHeight)
                // Equal space around each.
                readonly property real gap: Math.max(0, (width - downStat.implicitWidth - upStat.implicitWidth) / 4)
                Stat {
                    id: downStat
                    x: stats.gap
                    glyph: "↓"
                    discColor: home.tones.downloadDisc
                    discInk: home.tones.onDownloadDisc
                    caption: AppLocalizations.download
                    textColor: home.ink
                    value: home.slots.liveStatus.down
                }
                Stat {
                    id: upStat
                    x: 3 * stats.gap + downStat.implicitWidth
                    glyph: "↑"
                    discColor: home.tones.uploadDisc
                    discInk: home.tones.onUploadDisc
                    caption: AppLocalizations.upload
                    textColor: home.ink
                    value: home.slots.liveStatus.up
                }
            }
            Item { width: 1; height: 12 }
            Row {
                id: pair
                width: parent.width
                spacing: 10
                height: Math.max(selector.implicitHeight, mode.implicitHeight)
                Loader { id: selector; width: (pair.width - 10) / 2; height: pair.height; sourceComponent: home.slots.nodeSelector }
                Loader { id: mode; width: (pair.width - 10) / 2; height: pair.height; sourceComponent: home.slots.outboundMode }
            }
            Item { width: 1; height: 10 }
            Loader { width: parent.width; sourceComponent: home.slots.usage }
        }
    }

    Component {
        id: centre
        Column {
            id: column
            property real diameter: 0
            FirstConnectHint {
                anchors.horizontalCenter: parent.horizontalCenter
                bubbleColor: "white"
                textColor: home.tones.readablePrimary
                BrandButton {
                    size: column.diameter
                    visual: home.slots.liveConnect
                    tones: home.tones
                }
            }
            Item { width: 1; height: 16 }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: pill.implicitWidth + 28
                height: pill.implicitHeight + 10
                radius: 20
                color: home.slots.liveStatus.connected ? Qt.rgba(1, 1, 1, 0.95)
                                                       : Qt.rgba(home.onBrand.r, home.onBrand.g, home.onBrand.b, 0.22)
                Label {
                    id: pill
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: home.slots.liveStatus.connected ? AppLocalizations.connected : AppLocalizations.disconnected
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    color: home.slots.liveStatus.connected ? home.tones.readablePrimary : home.onBrand
                }
            }
            Item { width: 1; height: 8 }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                textFormat: Text.PlainText
                text: home.slots.liveStatus.runTimeLine
                font.pixelSize: 30
                font.weight: Font.Light
                font.letterSpacing: 2
                color: home.onBrand
            }
            Item { width: 1; height: 4 }
            ExitCountryLabel {
                anchors.horizontalCenter: parent.horizontalCenter
                color: Qt.rgba(home.onBrand.r, home.onBrand.g, home.onBrand.b, 0.85)
                fontSize: 13
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: home.tones.brandTop }
            GradientStop { position: 1; color: home.tones.brandBottom }
        }
    }

    Loader {
        anchors.fill: parent
        sourceComponent: home.wide ? wideLayout : fitLayout
    }

    Component {
        id: wideLayout
        SkinWideLayout {
            topItems: home.slots.topItems
            center: centre
            panelChildren: [panelContent]
            panelColor: home.panelColor
            panelRadius: 28
            panelShadow: true
            panelPadding: 18
        }
    }
    Component {
        id: fitLayout
        Item {
            HomeFitLayout {
                width: home.slots.compact ? Math.min(480, parent.width) : parent.width
                height: parent.height
                anchors.horizontalCenter: parent.horizontalCenter
                compact: home.slots.compact
                topItems: home.slots.topItems
                center: centre
                bottomPart: Component {
                    Item {
                        implicitHeight: sheet.implicitHeight + 22
                        SoftShadow {
                            anchors.fill: parent
                            color: Qt.rgba(0, 0, 0, 0.12)
                            radius: 28
                            blur: 24
                            dy: -4
                        }
                        Rectangle {
                            anchors.fill: parent
                            color: home.panelColor
                            radius: 28
                            // Only the top corners are round.
                            Rectangle {
                                anchors.bottom: parent.bottom
                                width: parent.width
                                height: 28
                                color: parent.color
                            }
                        }
                        Column {
                            id: sheet
                            x: 16
                            y: 10
                            width: parent.width - 32
                            Rectangle {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 36
                                height: 4
                                radius: 2
                                color: Qt.rgba(home.ink.r, home.ink.g, home.ink.b, 0.15)
                            }
                            Item { width: 1; height: 12 }
                            Loader { width: parent.width; sourceComponent: panelContent }
                        }
                    }
                }
            }
        }
    }
}
