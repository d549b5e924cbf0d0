import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// One plan on the plans page: badge, name, the lowest price with its period, traffic, speed and devices, the
// description and "Buy Now". `plan` is a map of planCardFields.
Rectangle {
    id: card

    property var plan: ({})
    property bool picked: false
    property color brand: VeskColors.brandCyan
    property color ink: VeskColors.ink

    signal buy()
    signal linkActivated(string link)

    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: KitColors.dark ? KitColors.surfaceContainer : "white"
    border.width: picked ? 2 : 1
    border.color: picked ? brand : (KitColors.dark ? KitColors.alpha(KitColors.outline, 80) : "#E0E5EC")

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 10

        Rectangle {
            visible: card.plan.badge !== undefined && card.plan.badge.text !== undefined
            Layout.alignment: Qt.AlignLeft
            implicitWidth: badgeLabel.implicitWidth + 16
            implicitHeight: badgeLabel.implicitHeight + 6
            radius: 6
            color: visible ? card.plan.badge.background : "transparent"
            Label {
                id: badgeLabel
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: parent.visible ? card.plan.badge.text : ""
                color: parent.visible ? card.plan.badge.textColor : "white"
                font.pixelSize: 11
                font.bold: true
            }
        }
        Label {
            Layout.fillWidth: true
            text: card.plan.name || ""
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.bold: true
            color: KitColors.onSurface
            wrapMode: Text.Wrap
        }
        RowLayout {
            visible: card.plan.hasPrice === true
            spacing: 2
            Label {
                Layout.alignment: Qt.AlignBaseline
                textFormat: Text.PlainText
                text: "¥ "
                color: card.brand
                font.pixelSize: 16
                font.bold: true
            }
            Label {
                Layout.alignment: Qt.AlignBaseline
                textFormat: Text.PlainText
                text: card.plan.priceAmount || ""
                color: card.brand
                font.pixelSize: 28
                font.bold: true
            }
            Label {
                Layout.alignment: Qt.AlignBaseline
                textFormat: Text.PlainText
                text: "/ " + (card.plan.pricePeriod || "")
                color: KitColors.onSurfaceVariant
                font.pixelSize: 13
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: [
                    { glyph: "\uF163", value: card.plan.traffic || "", label: AppLocalizations.vuzuziTraffic },
                    { glyph: "\uF4C5", value: card.plan.speed || "", label: AppLocalizations.vuzuziSpeedLimit },
                    { glyph: "\uF37A", value: card.plan.devices || "", label: AppLocalizations.deviceLabel }
                ]
                delegate: Rectangle {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    implicitHeight: feature.implicitHeight + 16
                    radius: 10
                    color: KitColors.dark ? KitColors.alpha(card.brand, 20) : "#F3FAFD"
                    ColumnLayout {
                        id: feature
                        anchors.centerIn: parent
                        width: parent.width - 8
                        spacing: 2
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            textFormat: Text.PlainText
                            text: modelData.glyph
                            font.family: "Material Design Icons"
                            font.pixelSize: 18
                            color: card.brand
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            textFormat: Text.PlainText
                            text: modelData.value
                            font.bold: true
                            font.pixelSize: 13
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: KitColors.onSurface
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            textFormat: Text.PlainText
                            text: modelData.label
                            font.pixelSize: 11
                            elide: Text.ElideRight
                            color: KitColors.onSurfaceVariant
                        }
                    }
                }
            }
        }
        Label {
            Layout.fillWidth: true
            visible: (card.plan.description || "") !== ""
            text: card.plan.description || ""
            // Cleaned HTML in both cases: the panel's HTML, with links opened outside, or its Markdown, whose
            // links stay inert.
            textFormat: Text.RichText
            horizontalAlignment: card.plan.descriptionIsHtml ? Text.AlignLeft : Text.AlignHCenter
            wrapMode: Text.Wrap
            lineHeight: 1.5
            font.pixelSize: 14
            color: KitColors.onSurfaceVariant
            onLinkActivated: (link) => { if (card.plan.descriptionIsHtml) card.linkActivated(link) }
        }
        Button {
            id: buyButton
            visible: card.plan.hasPrice === true
            Layout.fillWidth: true
            implicitHeight: 44
            Material.background: card.brand
            Material.foreground: card.ink
            Material.elevation: 0
            text: AppLocalizations.vuzuziBuyNow
            onClicked: card.buy()
            contentItem: Row {
                spacing: 6
                Item { width: Math.max(0, (buyButton.availableWidth - buyGlyph.width - buyText.width - 6) / 2); height: 1 }
                Label {
                    id: buyGlyph
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: "\uF110"
                    font.family: "Material Design Icons"
                    font.pixelSize: 18
                    color: card.ink
                }
                Label {
                    id: buyText
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: AppLocalizations.vuzuziBuyNow
                    font.bold: true
                    color: card.ink
                }
            }
        }
    }
}
