import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The node picker of one slot: the user's own nodes, then the nodes of the running core; leads to the add-node
// sheet. A card is disabled when it holds the other slot's node.
DraggableSheet {
    id: sheet

    // A ProxyChainPageModel, or an object with the same members.
    property QtObject chain: null

    initialExtent: 0.7
    maxExtent: 0.92

    component SectionHeader: Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: KitColors.primary
    }
    component Note: Rectangle {
        property string text: ""
        Layout.fillWidth: true
        implicitHeight: noteLabel.implicitHeight + 24
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: KitColors.alpha(KitColors.outline, 90)
        Label {
            id: noteLabel
            x: 12
            y: 12
            width: parent.width - 24
            textFormat: Text.PlainText
            text: parent.text
            font.pixelSize: 13
            color: KitColors.onSurfaceVariant
            wrapMode: Text.Wrap
        }
    }
    component NodeCard: ItemDelegate {
        id: card
        property string name: ""
        property string subtitle: ""
        property bool own: false
        property bool disabledCard: false
        Layout.fillWidth: true
        opacity: disabledCard ? 0.35 : 1
        hoverEnabled: !disabledCard
        leftPadding: 14
        rightPadding: own ? 4 : 10
        topPadding: 10
        bottomPadding: 10
        onClicked: if (!disabledCard) sheet.chain.pick(name)
        background: Rectangle {
            radius: 12
            color: card.hovered ? KitColors.alpha(KitColors.primary, 20) : KitColors.alpha(KitColors.onSurface, 12)
        }
        contentItem: RowLayout {
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Item {
                    id: titleRow
                    Layout.fillWidth: true
                    implicitHeight: nameLabel.implicitHeight
                    Label {
                        id: nameLabel
                        width: Math.max(0, Math.min(implicitWidth,
                                                    titleRow.width - (badge.visible ? badge.width + 6 : 0)))
                        textFormat: Text.PlainText
                        text: card.name
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Rectangle {
                        id: badge
                        visible: card.own
                        x: nameLabel.width + 6
                        anchors.verticalCenter: nameLabel.verticalCenter
                        width: badgeLabel.implicitWidth + 12
                        height: badgeLabel.implicitHeight + 4
                        radius: 6
                        color: KitColors.alpha(KitColors.primary, 36)
                        Label {
                            id: badgeLabel
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: AppLocalizations.customBadge
                            font.pixelSize: 10
                            color: KitColors.primary
                        }
                    }
                }
                Label {
                    visible: card.subtitle.length > 0
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: card.subtitle
                    font.pixelSize: 12
                    color: KitColors.onSurfaceVariant
                    elide: Text.ElideRight
                }
            }
            IconButton {
                visible: card.own
                glyph: "\uF1C0"
                font.pixelSize: 20
                // Stays usable on a disabled card: only picking is refused there.
                onClicked: sheet.chain.removeNode(card.name)
            }
            Label {
                visible: !card.own
                textFormat: Text.PlainText
                text: "\uF142"
                font.family: "Material Design Icons"
                font.pixelSize: 20
                color: KitColors.onSurfaceVariant
            }
        }
    }

    contentItem: Flickable {
        clip: true
        contentHeight: content.implicitHeight + 16
        ScrollBar.vertical: CommonScrollBar {}
        ColumnLayout {
            id: content
            x: 16
            width: sheet.availableWidth - 32
            spacing: 8
            Label {
                textFormat: Text.PlainText
                text: sheet.chain && sheet.chain.pickerForEntry ? AppLocalizations.selectEntryNode
                                                                : AppLocalizations.selectExitNode
                font.pixelSize: 18
                font.weight: Font.Medium
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                SectionHeader { text: AppLocalizations.myNodes }
                Button {
                    id: addButton
                    flat: true
                    onClicked: addSheet.open()
                    contentItem: RowLayout {
                        spacing: 4
                        Label {
                            textFormat: Text.PlainText
                            text: "\uF415"
                            font.family: "Material Design Icons"
                            font.pixelSize: 18
                            color: KitColors.primary
                        }
                        Label {
                            textFormat: Text.PlainText
                            text: AppLocalizations.addYourNode
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: KitColors.primary
                        }
                    }
                }
            }
            Repeater {
                model: sheet.chain ? sheet.chain.ownNodes : []
                delegate: NodeCard {
                    required property var modelData
                    name: modelData.name
                    subtitle: modelData.subtitle
                    own: true
                    disabledCard: modelData.disabled
                }
            }
            Note {
                visible: sheet.chain !== null && sheet.chain.ownNodes.length === 0
                text: AppLocalizations.noCustomNodesHint
            }
            SectionHeader {
                Layout.topMargin: 8
                text: AppLocalizations.airportNodes
            }
            Repeater {
                model: sheet.chain ? sheet.chain.providerNodes : []
                delegate: NodeCard {
                    required property var modelData
                    name: modelData.name
                    disabledCard: modelData.disabled
                }
            }
            Note {
                visible: sheet.chain !== null && sheet.chain.providerNodes.length === 0
                text: AppLocalizations.noAirportNodesHint
            }
        }
    }

    AddNodeSheet {
        id: addSheet
    }
}
