// The orb skin's home body: a vertical gradient with the pulsing connect orb in the middle, the rates above it,
// the status under it and the cards below; two columns on a wide window.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

BrandHomeScope {
    id: home
    property HomeSlots slots: HomeSlots {}
    readonly property color ink: dark ? "white" : "#1B2140"
    readonly property color mutedInk: Qt.rgba(ink.r, ink.g, ink.b, 0.55)
    readonly property bool wide: VeskUi.useWideLayout(slots.compact, width)
    // The home's own top pieces, then the rates.
    readonly property var topItems: {
        const items = []
        for (let i = 0; i < slots.topItems.length; ++i)
            items.push(slots.topItems[i])
        items.push(speedRow)
        return items
    }

    implicitWidth: 400
    implicitHeight: 720

    // One rate: the label over the value, both aligned to the same side. The column is as wide as its wider
    // text, so a column placed from the right edge stands where it is meant to.
    component Speed: Column {
        id: speed
        property string label
        property string value
        property int align: Text.AlignLeft
        property color labelColor
        property color valueColor
        width: Math.max(speedLabel.implicitWidth, speedValue.implicitWidth)
        spacing: 2
        Label {
            id: speedLabel
            width: speed.width
            horizontalAlignment: speed.align
            textFormat: Text.PlainText
            text: speed.label
            font.pixelSize: 12
            color: speed.labelColor
        }
        // Tabular figures, so a changing rate does not jiggle: the fonts the client draws with (Noto Sans CJK, DejaVu
        // Sans) give every digit the same advance by default, and this Qt has no switch for font features.
        Label {
            id: speedValue
            width: speed.width
            horizontalAlignment: speed.align
            textFormat: Text.PlainText
            text: speed.value
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: speed.valueColor
        }
    }

    Component {
        id: speedRow
        Item {
            implicitHeight: 10 + Math.max(up.implicitHeight, down.implicitHeight)
            Speed {
                id: up
                x: 24
                y: 10
                label: AppLocalizations.upload
                labelColor: home.mutedInk
                valueColor: home.ink
                value: home.slots.liveStatus.up
            }
            Speed {
                id: down
                x: parent.width - 24 - width
                y: 10
                align: Text.AlignRight
                label: AppLocalizations.download
                labelColor: home.mutedInk
                valueColor: home.ink
                value: home.slots.liveStatus.down
            }
        }
    }

    Component {
        id: centre
        Column {
            id: column
            property real diameter: 0
            spacing: 0
            FirstConnectHint {
                anchors.horizontalCenter: parent.horizontalCenter
                bubbleColor: home.tones.primary
                textColor: home.tones.onPrimary
                OrbButton {
                    size: column.diameter
                    dark: home.dark
                    visual: home.slots.liveConnect
                    primary: home.tones.primary
                    secondary: home.tones.secondary
                }
            }
            Item { width: 1; height: 18 }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                Label {
                    textFormat: Text.PlainText
                    text: AppLocalizations.status + ":  "
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: home.ink
                }
                Label {
                    textFormat: Text.PlainText
                    text: home.slots.liveStatus.connected ? AppLocalizations.connected : AppLocalizations.disconnected
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: home.slots.liveStatus.connected ? "#22D3A6" : home.mutedInk
                }
            }
            Item { width: 1; height: 4 }
            // The region label may carry a flag, drawn in the colour emoji font.
            EmojiText {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, Math.max(column.diameter * 1.6, 240))
                horizontalAlignment: Text.AlignHCenter
                source: home.slots.liveStatus.detailLine
                lines: 1
                font.pixelSize: 13
                font.letterSpacing: 0.5
                color: home.mutedInk
            }
            Item { width: 1; height: 4 }
            ExitCountryLabel {
                anchors.horizontalCenter: parent.horizontalCenter
                color: home.mutedInk
                fontSize: 12
            }
        }
    }

    Component {
        id: bottomCards
        Column {
            spacing: 10
            Row {
                id: pair
                width: parent.width
                spacing: 10
                height: Math.max(selector.implicitHeight, mode.implicitHeight)
                Loader { id: selector; width: (pair.width - 10) / 2; height: pair.height; sourceComponent: home.slots.nodeSelector }
                Loader { id: mode; width: (pair.width - 10) / 2; height: pair.height; sourceComponent: home.slots.outboundMode }
            }
            Loader { width: parent.width; sourceComponent: home.slots.usage }
        }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: home.tones.orbTop }
            GradientStop { position: 1; color: home.tones.orbBottom }
        }
    }

    Loader {
        anchors.fill: parent
        sourceComponent: home.wide ? wideLayout : fitLayout
    }

    Component {
        id: wideLayout
        SkinWideLayout {
            topItems: home.topItems
            center: centre
            panelChildren: [bottomCards]
            panelPadding: 16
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
                topItems: home.topItems
                center: centre
                bottomPart: Component {
                    Item {
                        implicitHeight: cards.implicitHeight + 10
                        Loader {
                            id: cards
                            x: 16
                            width: parent.width - 32
                            sourceComponent: bottomCards
                        }
                    }
                }
            }
        }
    }
}
