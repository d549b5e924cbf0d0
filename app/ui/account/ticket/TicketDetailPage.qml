import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// One ticket as a conversation: the header, the messages as bubbles, and the reply bar or the closed bar.
Page {
    id: page

    // A TicketDetailPageModel, or an object with the same members.
    property QtObject model: TicketDetailPageModel {}

    implicitWidth: 420
    implicitHeight: 720
    background: Rectangle { color: KitColors.surface }

    Component.onCompleted: if (page.model.start) page.model.start()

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
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: AppLocalizations.ticketDetails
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
                         : page.model.view === "error" ? failed : conversation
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
                    color: "#E53935"
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    textFormat: Text.PlainText
                    text: page.model.error
                    wrapMode: Text.Wrap
                    color: KitColors.onSurface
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
        id: conversation
        ColumnLayout {
            spacing: 0

            // Header: subject, state, number and creation date.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: headerColumn.implicitHeight + 24
                color: KitColors.surfaceContainer
                ColumnLayout {
                    id: headerColumn
                    anchors.fill: parent
                    anchors.margins: 12
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 8
                    Label {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: page.model.subject
                        font.pixelSize: 16
                        font.bold: true
                        wrapMode: Text.Wrap
                        color: KitColors.onSurface
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        TicketBadge { text: page.model.stateLabel; tone: page.model.stateTone }
                        Label {
                            textFormat: Text.PlainText
                            text: page.model.number
                            font.pixelSize: 12
                            color: KitColors.onSurfaceVariant
                        }
                        Item { Layout.fillWidth: true }
                        Label {
                            textFormat: Text.PlainText
                            text: page.model.createdDate
                            font.pixelSize: 12
                            color: KitColors.onSurfaceVariant
                        }
                    }
                }
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 1
                    color: KitColors.divider
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Label {
                    anchors.centerIn: parent
                    visible: page.model.messages.length === 0
                    textFormat: Text.PlainText
                    text: AppLocalizations.noMessages
                    color: KitColors.onSurfaceVariant
                }
                ListView {
                    id: messages
                    anchors.fill: parent
                    visible: page.model.messages.length > 0
                    clip: true
                    topMargin: 12
                    bottomMargin: 12
                    spacing: 12
                    model: page.model.messages
                    ScrollBar.vertical: CommonAutoHiddenScrollBar {}
                    delegate: TicketMessageBubble {
                        required property var modelData
                        width: messages.width
                        message: modelData
                        onLinkActivated: link => page.model.openLink(link)
                    }
                    NumberAnimation {
                        id: toBottom
                        target: messages
                        property: "contentY"
                        duration: 300
                        easing.type: Easing.OutCubic
                    }
                    // After the frame, so the new rows have their heights.
                    function scrollToEnd() {
                        Qt.callLater(function () {
                            const end = Math.max(messages.originY - messages.topMargin,
                                                 messages.originY + messages.contentHeight + messages.bottomMargin - messages.height)
                            toBottom.to = end
                            toBottom.restart()
                        })
                    }
                    Component.onCompleted: scrollToEnd()
                    Connections {
                        target: page.model
                        function onScrollToBottom() { messages.scrollToEnd() }
                    }
                }
            }

            // The closed bar, or the reply bar.
            Rectangle {
                Layout.fillWidth: true
                visible: page.model.closed
                implicitHeight: 48
                color: KitColors.surfaceContainer
                Rectangle { width: parent.width; height: 1; color: KitColors.divider }
                Label {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: AppLocalizations.ticketClosedDone
                    font.pixelSize: 13
                    color: KitColors.onSurfaceVariant
                }
            }
            Rectangle {
                Layout.fillWidth: true
                visible: !page.model.closed
                implicitHeight: replyRow.implicitHeight + 16
                color: KitColors.surface
                Rectangle { width: parent.width; height: 1; color: KitColors.divider }
                RowLayout {
                    id: replyRow
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 4
                    IconButton {
                        Layout.alignment: Qt.AlignBottom
                        glyph: "\uF341"
                        Material.foreground: KitColors.onSurfaceVariant
                        ToolTip.visible: hovered
                        ToolTip.text: AppLocalizations.closeTicket
                        onClicked: page.model.requestClose()
                    }
                    BusyIndicator {
                        Layout.alignment: Qt.AlignBottom | Qt.AlignHCenter
                        visible: page.model.imageUpload && page.model.uploading
                        running: visible
                        implicitWidth: 28
                        implicitHeight: 28
                    }
                    IconButton {
                        Layout.alignment: Qt.AlignBottom
                        visible: page.model.imageUpload && !page.model.uploading
                        glyph: "\uF2E9"
                        Material.foreground: KitColors.primary
                        ToolTip.visible: hovered
                        ToolTip.text: AppLocalizations.uploadImage
                        onClicked: page.model.pickAndUploadImage()
                    }
                    ScrollView {
                        Layout.fillWidth: true
                        Layout.maximumHeight: 112
                        Layout.preferredHeight: Math.min(112, replyField.implicitHeight)
                        TextArea {
                            id: replyField
                            placeholderText: AppLocalizations.typeReplyHint
                            wrapMode: TextArea.Wrap
                            text: page.model.replyText
                            topPadding: 8
                            bottomPadding: 8
                            leftPadding: 14
                            rightPadding: 14
                            onTextChanged: if (text !== page.model.replyText) page.model.replyText = text
                            background: Rectangle {
                                radius: 20
                                color: "transparent"
                                border.color: KitColors.alpha(KitColors.outline, 140)
                            }
                            Connections {
                                target: page.model
                                // An uploaded picture's line: the caret goes to the end.
                                function onReplyTextChanged() {
                                    if (replyField.text !== page.model.replyText) {
                                        replyField.text = page.model.replyText
                                        replyField.cursorPosition = replyField.length
                                    }
                                }
                            }
                        }
                    }
                    RoundButton {
                        Layout.alignment: Qt.AlignBottom
                        highlighted: true
                        enabled: !page.model.sending
                        text: page.model.sending ? "" : "\uF48A"
                        Accessible.name: AppLocalizations.submit
                        font.family: "Material Design Icons"
                        font.pixelSize: 20
                        onClicked: page.model.send()
                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: page.model.sending
                            running: visible
                            implicitWidth: 22
                            implicitHeight: 22
                            Material.accent: "white"
                        }
                    }
                }
            }
        }
    }
}
