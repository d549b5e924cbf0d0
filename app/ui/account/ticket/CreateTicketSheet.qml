import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Vesk

// The new-ticket sheet's content: subject, description, uploaded pictures, priority and the submit button.
// Everything typed is dropped with the sheet unless the ticket was sent.
Item {
    id: root

    property QtObject model: CreateTicketSheetModel {}
    signal dismissed()

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 20 + Qt.inputMethod.keyboardRectangle.height + 24

    Connections {
        target: root.model
        function onSubmitted() { root.dismissed() }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: AppLocalizations.newTicket
                font.pixelSize: 20
                font.bold: true
                color: KitColors.onSurface
            }
            IconButton {
                glyph: "\uF156"
                Material.foreground: KitColors.onSurface
                onClicked: root.dismissed()
            }
        }

        Label {
            textFormat: Text.PlainText
            text: AppLocalizations.ticketTitle
            font.pixelSize: 13
            color: KitColors.onSurfaceVariant
        }
        TextField {
            id: subjectField
            Layout.fillWidth: true
            Layout.topMargin: -10
            placeholderText: AppLocalizations.describeIssueBriefly
            text: root.model.subject
            onTextEdited: root.model.subject = text
        }

        Label {
            textFormat: Text.PlainText
            text: AppLocalizations.detailedDescription
            font.pixelSize: 13
            color: KitColors.onSurfaceVariant
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.topMargin: -10
            Layout.preferredHeight: 132
            TextArea {
                placeholderText: AppLocalizations.describeIssueDetail
                wrapMode: TextArea.Wrap
                // The text keeps clear of the outline drawn around it.
                padding: 12
                text: root.model.description
                onTextChanged: if (text !== root.model.description) root.model.description = text
                background: Rectangle {
                    radius: 10
                    color: "transparent"
                    border.color: KitColors.alpha(KitColors.outline, 140)
                }
            }
        }

        ListView {
            Layout.fillWidth: true
            Layout.preferredHeight: 60
            visible: root.model.images.length > 0
            orientation: ListView.Horizontal
            spacing: 6
            clip: true
            model: root.model.images
            delegate: Item {
                required property string modelData
                required property int index
                width: 60
                height: 60
                Rectangle {
                    id: thumbnail
                    anchors.fill: parent
                    radius: 6
                    color: KitColors.surfaceContainer
                    // A clip is square; the mask keeps the picture inside the round corners.
                    layer.enabled: true
                    layer.effect: OpacityMask {
                        maskSource: Rectangle { width: thumbnail.width; height: thumbnail.height; radius: 6 }
                    }
                    Image {
                        anchors.fill: parent
                        source: modelData
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                }
                RoundButton {
                    anchors.top: parent.top
                    anchors.right: parent.right
                    width: 20
                    height: 20
                    padding: 0
                    text: "\uF156"
                    font.family: "Material Design Icons"
                    font.pixelSize: 12
                    Material.background: "#99000000"
                    Material.foreground: "white"
                    onClicked: root.model.removeImage(index)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Label {
                textFormat: Text.PlainText
                text: AppLocalizations.priority
                color: KitColors.onSurface
            }
            // A segmented selector: exactly one segment, no check mark.
            Row {
                id: segments
                spacing: 0
                Repeater {
                    model: [AppLocalizations.priorityLow, AppLocalizations.priorityMedium, AppLocalizations.priorityHigh]
                    delegate: Button {
                        required property string modelData
                        required property int index
                        flat: root.model.priority !== index
                        highlighted: root.model.priority === index
                        text: modelData
                        implicitWidth: Math.max(64, implicitContentWidth + 24)
                        onClicked: root.model.priority = index
                    }
                }
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                visible: root.model.imageUpload && root.model.uploading
                running: visible
                implicitWidth: 28
                implicitHeight: 28
            }
            IconButton {
                visible: root.model.imageUpload && !root.model.uploading
                glyph: "\uF2E9"
                Material.foreground: KitColors.primary
                ToolTip.visible: hovered
                ToolTip.text: AppLocalizations.uploadImage
                onClicked: root.model.pickAndUploadImage()
            }
        }

        Button {
            Layout.fillWidth: true
            implicitHeight: 48
            highlighted: true
            enabled: !root.model.submitting
            text: root.model.submitting ? "" : AppLocalizations.submitTicket
            onClicked: root.model.submit()
            BusyIndicator {
                anchors.centerIn: parent
                visible: root.model.submitting
                running: visible
                implicitWidth: 24
                implicitHeight: 24
                Material.accent: "white"
            }
        }
    }
}
