import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The order history: the panel's orders, loaded each time the page is shown, with their state, period, amount,
// time and trade number; an unpaid order can be paid from its card. What is shown is the model's decision.
Page {
    id: page

    // An OrderPageModel, or an object with the same members.
    property QtObject model: OrderPageModel {}

    implicitWidth: 420
    implicitHeight: 720
    background: Rectangle { color: KitColors.surface }

    header: ToolBar {
        Material.background: KitColors.surface
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            BackArrow {}
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                leftPadding: 16
                text: AppLocalizations.mineOrderHistory
                font.pixelSize: 20
                color: KitColors.onSurface
                elide: Label.ElideRight
            }
            IconButton {
                glyph: "\uF450"
                Material.foreground: KitColors.onSurface
                onClicked: page.model.refresh()
                // One turn every 700 ms while refreshing; the running turn ends upright before it stops.
                RotationAnimation on rotation {
                    running: page.model && page.model.refreshing
                    from: 0
                    to: 360
                    duration: 700
                    loops: Animation.Infinite
                    alwaysRunToEnd: true
                }
            }
        }
    }

    Loader {
        anchors.fill: parent
        sourceComponent: !page.model ? null
                         : page.model.view === "loading" ? spinner
                         : page.model.view === "error" ? failed
                         : page.model.view === "empty" ? empty : list
    }

    Component {
        id: spinner
        Item { BusyIndicator { anchors.centerIn: parent; running: true } }
    }
    Component {
        id: failed
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 360)
                spacing: 12
                Label {
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignHCenter
                    text: "\uF5D6"
                    font.family: "Material Design Icons"
                    font.pixelSize: 48
                    color: KitColors.error
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignHCenter
                    text: AppLocalizations.loadFailed
                    font.pixelSize: 16
                    color: KitColors.onSurface
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: page.model.error
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: KitColors.onSurfaceVariant
                }
                Button {
                    Layout.alignment: Qt.AlignHCenter
                    highlighted: true
                    text: AppLocalizations.retry
                    onClicked: page.model.refresh()
                }
            }
        }
    }
    Component {
        id: empty
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 12
                Label {
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignHCenter
                    text: "\uF449"
                    font.family: "Material Design Icons"
                    font.pixelSize: 56
                    color: KitColors.onSurfaceVariant
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignHCenter
                    text: AppLocalizations.noOrderRecords
                    color: KitColors.onSurfaceVariant
                }
            }
        }
    }
    Component {
        id: list
        Item {
            PullRefreshIndicator {
                flickable: cards
                refreshing: page.model.refreshing
                onTriggered: page.model.refresh()
            }
            ListView {
                id: cards
                anchors.fill: parent
                clip: true
                topMargin: 12
                bottomMargin: 12
                spacing: 10
                model: page.model.orders
                ScrollBar.vertical: CommonAutoHiddenScrollBar {}
                delegate: Item {
                    id: cardItem
                    required property var modelData
                    required property int index
                    width: cards.width
                    implicitHeight: card.implicitHeight
                    Rectangle {
                        id: card
                        x: 16
                        width: parent.width - 32
                        implicitHeight: cardColumn.implicitHeight + 28
                        radius: 12
                        color: KitColors.surfaceContainer
                        border.color: KitColors.alpha(KitColors.outline, 64)
                        ColumnLayout {
                            id: cardColumn
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 8
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                Label {
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    text: cardItem.modelData.title
                                    font.weight: Font.DemiBold
                                    font.pixelSize: 15
                                    color: KitColors.onSurface
                                    elide: Text.ElideRight
                                }
                                Rectangle {
                                    readonly property color badge: cardItem.modelData.statusColor
                                    implicitWidth: statusText.implicitWidth + 16
                                    implicitHeight: statusText.implicitHeight + 6
                                    radius: height / 2
                                    color: Qt.rgba(badge.r, badge.g, badge.b, 0.15)
                                    Label {
                                        textFormat: Text.PlainText
                                        id: statusText
                                        anchors.centerIn: parent
                                        text: cardItem.modelData.statusLabel
                                        font.pixelSize: 12
                                        color: parent.badge
                                    }
                                }
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 6
                                Label {
                                    textFormat: Text.PlainText
                                    text: "\uF150"
                                    font.family: "Material Design Icons"
                                    font.pixelSize: 14
                                    color: KitColors.onSurfaceVariant
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    text: cardItem.modelData.periodLabel
                                    color: KitColors.onSurfaceVariant
                                    elide: Text.ElideRight
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    text: cardItem.modelData.amount
                                    font.bold: true
                                    font.pixelSize: 16
                                    color: KitColors.primary
                                }
                            }
                            Label {
                                textFormat: Text.PlainText
                                visible: cardItem.modelData.created.length > 0
                                text: cardItem.modelData.created
                                font.pixelSize: 12
                                color: KitColors.alpha(KitColors.onSurfaceVariant, 160)
                            }
                            Label {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                visible: cardItem.modelData.tradeLine.length > 0
                                text: cardItem.modelData.tradeLine
                                font.pixelSize: 11
                                color: KitColors.alpha(KitColors.onSurfaceVariant, 160)
                                elide: Text.ElideMiddle
                            }
                            Button {
                                Layout.alignment: Qt.AlignRight
                                visible: cardItem.modelData.canPay
                                highlighted: true
                                topInset: 0
                                bottomInset: 0
                                implicitHeight: 34
                                Material.accent: KitColors.primary
                                contentItem: RowLayout {
                                    spacing: 6
                                    Label {
                                        textFormat: Text.PlainText
                                        text: "\uF19B"
                                        font.family: "Material Design Icons"
                                        font.pixelSize: 16
                                        color: KitColors.onPrimary
                                    }
                                    Label {
                                        textFormat: Text.PlainText
                                        text: AppLocalizations.goToPay
                                        color: KitColors.onPrimary
                                    }
                                }
                                onClicked: page.model.pay(cardItem.index)
                            }
                        }
                    }
                }
            }
        }
    }
}
