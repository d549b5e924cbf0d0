import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// "My Tickets": the user's tickets as cards, a button for a new ticket, and the new-ticket sheet. What is shown
// is the model's decision.
Page {
    id: page

    // A TicketPageModel, or an object with the same members.
    property QtObject model: TicketPageModel {}
    // Opens the new-ticket sheet at once (the screenshots).
    property bool sheetOpen: false
    // The sheet's content; a new one, with a new model, each time the sheet opens.
    property Component sheetContent: CreateTicketSheet {}

    implicitWidth: 420
    implicitHeight: 720
    background: Rectangle { color: KitColors.surface }

    function showCreateSheet() { sheet.open() }
    Component.onCompleted: if (sheetOpen) sheet.open()

    header: ToolBar {
        Material.background: KitColors.surface
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            IconButton {
                glyph: "\uF04D"
                Accessible.name: AppLocalizations.vuzuziReturn
                Material.foreground: KitColors.onSurface
                onClicked: page.model.back()
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: AppLocalizations.mineMyTickets
                font.pixelSize: 20
                color: KitColors.onSurface
                elide: Label.ElideRight
            }
            TicketRefreshButton {
                turning: page.model.refreshing
                onClicked: page.model.refresh()
            }
        }
    }

    Loader {
        anchors.fill: parent
        sourceComponent: page.model.view === "loading" ? spinner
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
                    text: "\uF028"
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
                    onClicked: page.model.retry()
                }
            }
        }
    }
    Component {
        id: empty
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 360)
                spacing: 12
                Label {
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignHCenter
                    text: "\uF2CE"
                    font.family: "Material Design Icons"
                    font.pixelSize: 56
                    color: KitColors.onSurfaceVariant
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignHCenter
                    text: AppLocalizations.noTicketRecords
                    font.pixelSize: 16
                    color: KitColors.onSurface
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: AppLocalizations.tapPlusToCreateTicket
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
                bottomMargin: 88
                spacing: 10
                model: page.model.tickets
                ScrollBar.vertical: CommonAutoHiddenScrollBar {}
                delegate: ItemDelegate {
                    required property var modelData
                    x: 16
                    width: cards.width - 32
                    padding: 14
                    onClicked: page.model.openTicket(modelData.id)
                    background: Rectangle {
                        radius: 12
                        color: parent.down ? KitColors.alpha(KitColors.primary, 20) : KitColors.surfaceContainer
                        border.color: KitColors.alpha(KitColors.outline, 64)
                    }
                    contentItem: ColumnLayout {
                        spacing: 10
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Label {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: modelData.subject
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: KitColors.onSurface
                            }
                            TicketBadge {
                                Layout.alignment: Qt.AlignTop
                                text: modelData.stateLabel
                                tone: modelData.stateTone
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            TicketBadge { text: modelData.priorityLabel; tone: modelData.priorityTone }
                            Item { Layout.fillWidth: true }
                            Label {
                                textFormat: Text.PlainText
                                text: "\uF150"
                                font.family: "Material Design Icons"
                                font.pixelSize: 14
                                color: KitColors.onSurfaceVariant
                            }
                            Label {
                                textFormat: Text.PlainText
                                text: modelData.time
                                font.pixelSize: 12
                                color: KitColors.onSurfaceVariant
                            }
                            Label {
                                textFormat: Text.PlainText
                                text: "\uF142"
                                font.family: "Material Design Icons"
                                font.pixelSize: 18
                                color: KitColors.onSurfaceVariant
                            }
                        }
                    }
                }
            }
        }
    }

    // The new-ticket button, whatever the body shows.
    RoundButton {
        id: fab
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        highlighted: true
        radius: 16
        leftPadding: 18
        rightPadding: 20
        implicitHeight: 52
        contentItem: Row {
            spacing: 8
            Label {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: "\uF415"
                font.family: "Material Design Icons"
                font.pixelSize: 22
                color: KitColors.onPrimary
            }
            Label {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: AppLocalizations.newTicket
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: KitColors.onPrimary
            }
        }
        onClicked: page.showCreateSheet()
    }

    Popup {
        id: sheet
        parent: Overlay.overlay
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        x: 0
        width: parent ? parent.width : 0
        height: parent ? Math.min(parent.height, sheetLoader.item ? sheetLoader.item.implicitHeight : 0) : 0
        y: parent ? parent.height - height : 0
        background: Rectangle {
            color: KitColors.dialogBackground
            radius: 20
            // Only the top corners are round.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 20
                color: parent.color
            }
        }
        contentItem: Loader {
            id: sheetLoader
            active: sheet.opened || sheet.visible
            sourceComponent: page.sheetContent
            Connections {
                target: sheetLoader.item
                function onDismissed() { sheet.close() }
            }
        }
    }
}
