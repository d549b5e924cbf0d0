import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The traffic log of "/subscription": the panel's daily records, loaded on entry and by the refresh icon, the
// pull-to-refresh and the retry button. What is shown is the model's decision.
Page {
    id: page

    // A SubscriptionPageModel, or an object with the same members.
    property QtObject model: SubscriptionPageModel {}

    implicitWidth: 420
    implicitHeight: 720
    background: Rectangle { color: KitColors.surface }

    Component.onCompleted: if (page.model && page.model.fetchLogs) page.model.fetchLogs()

    header: ToolBar {
        Material.background: KitColors.surface
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            BackArrow {}
            Label {
                Layout.fillWidth: true
                leftPadding: 16
                textFormat: Text.PlainText
                text: AppLocalizations.mineTrafficDetails
                font.pixelSize: 20
                color: KitColors.onSurface
                elide: Label.ElideRight
            }
            IconButton {
                id: refresh
                glyph: "\uF450"
                Material.foreground: KitColors.onSurface
                enabled: page.model && !page.model.loading
                onClicked: page.model.fetchLogs()
                // One turn every 700 ms while loading; the running turn is finished before it stops.
                RotationAnimation on rotation {
                    id: turning
                    running: page.model && page.model.loading
                    from: 0
                    to: 360
                    duration: 700
                    loops: Animation.Infinite
                    alwaysRunToEnd: true
                }
            }
        }
    }

    component StatItem: ColumnLayout {
        property string glyph: ""
        property string label: ""
        property string value: ""
        property color tint: "#2196F3"
        // Equal shares of the row, whatever the texts' widths.
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.minimumWidth: 0
        spacing: 4
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: "<font face='Material Design Icons'>" + glyph + "</font> " + label
            textFormat: Text.RichText
            font.pixelSize: 12
            color: tint
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: value
            font.pixelSize: 14
            font.bold: true
            color: KitColors.onSurface
        }
    }
    component VertDivider: Rectangle {
        implicitWidth: 1
        implicitHeight: 36
        color: KitColors.alpha(KitColors.outline, 64)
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
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: "\uF028"
                    font.family: "Material Design Icons"
                    font.pixelSize: 48
                    color: KitColors.error
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: AppLocalizations.loadFailed
                    font.pixelSize: 16
                    color: KitColors.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    textFormat: Text.PlainText
                    text: page.model.error
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: KitColors.onSurfaceVariant
                }
                GlyphButton {
                    Layout.alignment: Qt.AlignHCenter
                    highlighted: true
                    glyph: "\uF450" // refresh
                    text: AppLocalizations.retry
                    onClicked: page.model.fetchLogs()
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
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: "\uF128"
                    font.family: "Material Design Icons"
                    font.pixelSize: 48
                    color: KitColors.onSurfaceVariant
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: AppLocalizations.noTrafficRecords
                    color: KitColors.onSurfaceVariant
                }
            }
        }
    }
    Component {
        id: list
        Item {
            // Pull-to-refresh: a drag past the top reloads, and the badge shows the pull as it happens.
            PullRefreshIndicator {
                flickable: records
                refreshing: page.model.loading
                onTriggered: page.model.fetchLogs()
            }
            ListView {
                id: records
                anchors.fill: parent
                clip: true
                topMargin: 12
                bottomMargin: 12
                model: page.model.logs
                ScrollBar.vertical: CommonAutoHiddenScrollBar {}
                delegate: Item {
                    required property var modelData
                    width: records.width
                    implicitHeight: card.implicitHeight + 10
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
                            spacing: 12
                            RowLayout {
                                Layout.fillWidth: true
                                Label {
                                    textFormat: Text.PlainText
                                    text: "\uF0ED"
                                    font.family: "Material Design Icons"
                                    font.pixelSize: 16
                                    color: KitColors.primary
                                }
                                Label {
                                    Layout.fillWidth: true
                                    textFormat: Text.PlainText
                                    text: modelData.date
                                    font.bold: true
                                    color: KitColors.primary
                                }
                                Rectangle {
                                    implicitWidth: rateText.implicitWidth + 16
                                    implicitHeight: rateText.implicitHeight + 6
                                    radius: height / 2
                                    color: KitColors.alpha(KitColors.primary, 26)
                                    Label {
                                        id: rateText
                                        anchors.centerIn: parent
                                        textFormat: Text.PlainText
                                        text: modelData.rate
                                        font.pixelSize: 12
                                        color: KitColors.primary
                                    }
                                }
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                StatItem { glyph: "\uF05D"; label: AppLocalizations.upload; value: modelData.upload; tint: "#2196F3" }
                                VertDivider {}
                                StatItem { glyph: "\uF045"; label: AppLocalizations.download; value: modelData.download; tint: "#4CAF50" }
                                VertDivider {}
                                StatItem { glyph: "\uF4A0"; label: AppLocalizations.total; value: modelData.total; tint: "#9C27B0" }
                            }
                        }
                    }
                }
            }
        }
    }
}
