import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The tile of one node: name with flag and favourite star, type or description, and the delay line. What it
// shows comes from the model row; the actions go back to the model that made the row.
CommonCard {
    id: card

    property string name: ""
    property string displayName: ""
    property string nodeType: ""
    property string description: ""
    property bool favorite: false
    property bool pinned: false
    // 0 none, 1 untested, 2 running, 3 result (CardDelay::Kind).
    property int delayKind: 0
    property string delayText: ""
    property color delayColor: "transparent"
    // 0 expand, 1 shrink, 2 min (ProxyCardType).
    property int cardType: 0

    signal selectRequested()
    signal testRequested()
    signal favoriteRequested()
    // A long press: the holder opens the favourite menu.
    signal favoriteMenuRequested()

    type: 0
    radius: 12
    // The grid and the list size every card; these only serve a card shown on its own.
    implicitWidth: 160
    implicitHeight: 100
    pressAction: function () { card.selectRequested() }
    // The long press is the card's own: a pointer handler on any item inside the card takes the press from it, so
    // neither a click nor the sheet's modality would reach the card.
    onPressAndHold: card.favoriteMenuRequested()

    readonly property real lineM: nameMetrics.height
    readonly property real lineS: smallMetrics.height
    readonly property real lineL: labelMetrics.height

    FontMetrics { id: nameMetrics; font.pixelSize: 14 }
    FontMetrics { id: smallMetrics; font.pixelSize: 12 }
    FontMetrics { id: labelMetrics; font.pixelSize: 11 }

    ColumnLayout {
        x: 12
        width: card.width - 24
        height: card.height
        spacing: 0

        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: card.cardType === 2 ? card.lineM : 2 * card.lineM
            spacing: 4
            Label {
                Layout.alignment: Qt.AlignTop
                textFormat: Text.PlainText
                text: card.favorite ? "\uF4CE" : "\uF4D2"
                font.family: "Material Design Icons"
                font.pixelSize: card.lineM
                color: card.favorite ? "#FFB300" : Qt.alpha(KitColors.onSurfaceVariant, 0.35)
                MouseArea {
                    anchors.fill: parent
                    onClicked: card.favoriteRequested()
                }
                ToolTip.text: card.favorite ? AppLocalizations.nodeFavoriteRemove : AppLocalizations.nodeFavoriteAdd
            }
            EmojiText {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                source: card.displayName
                lines: card.cardType === 2 ? 1 : 2
                font.pixelSize: 14
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: card.cardType === 2 ? 1 : 2
            }
        }
        Item { Layout.preferredHeight: 8 }
        Label {
            visible: card.cardType === 0
            Layout.fillWidth: true
            Layout.preferredHeight: card.lineS
            textFormat: Text.PlainText
            text: card.description
            font.pixelSize: 12
            opacity: 0.8
            elide: Text.ElideRight
        }
        Item { visible: card.cardType === 0; Layout.preferredHeight: 6 }
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: card.cardType === 0 ? card.lineL : card.lineS
            Label {
                visible: card.cardType !== 0
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: card.nodeType
                font.pixelSize: 12
                opacity: 0.8
                elide: Text.ElideRight
            }
            Item { visible: card.cardType === 0; Layout.fillWidth: true }
            Item {
                Layout.preferredHeight: card.lineL
                Layout.preferredWidth: card.delayKind === 3 ? delayLabel.implicitWidth : card.lineL
                visible: card.delayKind !== 0
                Label {
                    id: delayLabel
                    anchors.fill: parent
                    visible: card.delayKind === 3 || card.delayKind === 1
                    textFormat: Text.PlainText
                    text: card.delayKind === 1 ? "\uF241" : card.delayText
                    font.family: card.delayKind === 1 ? "Material Design Icons" : font.family
                    font.pixelSize: card.delayKind === 1 ? card.lineL : 11
                    color: card.delayKind === 1 ? KitColors.onSurfaceVariant : card.delayColor
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    MouseArea {
                        anchors.fill: parent
                        onClicked: card.testRequested()
                    }
                }
                BusyIndicator {
                    anchors.fill: parent
                    visible: card.delayKind === 2
                    running: visible
                    padding: 0
                }
            }
        }
        Item { Layout.fillHeight: true }
    }

    // The node the user pinned in a group that chooses by itself: the kit's check badge on a tonal circle.
    Rectangle {
        objectName: "computedMark"
        visible: card.pinned
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        width: badge.implicitWidth + 8
        height: width
        radius: width / 2
        color: KitColors.alpha(KitColors.primary, 0x33)
        SelectIcon {
            id: badge
            anchors.centerIn: parent
        }
    }
}
