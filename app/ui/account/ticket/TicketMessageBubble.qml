import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Vesk

// One message of a conversation: the user's own on the right in the primary colour, the staff's on the left;
// Markdown messages show their pictures, and their links open outside the client.
Item {
    id: bubble

    // A map of TicketDetailPageModel.messages.
    property var message: ({})
    readonly property bool mine: message.isMe === true
    readonly property color ink: mine ? KitColors.onPrimary : KitColors.onSurface
    signal linkActivated(string link)

    implicitHeight: row.implicitHeight

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        layoutDirection: bubble.mine ? Qt.RightToLeft : Qt.LeftToRight
        spacing: 8

        Rectangle {
            Layout.alignment: Qt.AlignBottom
            Layout.bottomMargin: timeLabel.implicitHeight + 4
            implicitWidth: 32
            implicitHeight: 32
            radius: 16
            color: bubble.mine ? KitColors.alpha(KitColors.primary, 40) : KitColors.surfaceContainer
            Label {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: bubble.mine ? "\uF004" : "\uF2CE"
                font.family: "Material Design Icons"
                font.pixelSize: 18
                color: bubble.mine ? KitColors.primary : KitColors.onSurfaceVariant
            }
        }

        ColumnLayout {
            Layout.maximumWidth: row.width * 0.75
            spacing: 4
            Item {
                Layout.alignment: bubble.mine ? Qt.AlignRight : Qt.AlignLeft
                implicitWidth: content.implicitWidth + 24
                implicitHeight: content.implicitHeight + 20
                Layout.maximumWidth: row.width * 0.75
                // Corners of 16, except the lower one next to the avatar.
                Rectangle {
                    anchors.fill: parent
                    radius: 16
                    color: bubble.mine ? KitColors.primary : KitColors.surfaceContainerHighest
                }
                Rectangle {
                    width: 16
                    height: 16
                    anchors.bottom: parent.bottom
                    anchors.left: bubble.mine ? undefined : parent.left
                    anchors.right: bubble.mine ? parent.right : undefined
                    radius: 4
                    color: bubble.mine ? KitColors.primary : KitColors.surfaceContainerHighest
                }
                ColumnLayout {
                    id: content
                    anchors.fill: parent
                    anchors.margins: 10
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 6
                    Repeater {
                        model: bubble.message.parts || []
                        delegate: Loader {
                            required property var modelData
                            Layout.fillWidth: true
                            Layout.maximumWidth: row.width * 0.75 - 24
                            sourceComponent: modelData.kind === "image" ? imagePart : textPart
                            property var part: modelData
                        }
                    }
                }
            }
            Label {
                id: timeLabel
                Layout.alignment: bubble.mine ? Qt.AlignRight : Qt.AlignLeft
                textFormat: Text.PlainText
                text: bubble.message.time || ""
                font.pixelSize: 11
                color: KitColors.alpha(KitColors.onSurface, 102)
            }
        }
        Item { Layout.fillWidth: true }
    }

    Component {
        id: textPart
        Label {
            // Markdown (cleaned into rich text that loads nothing) only where the message has a picture;
            // elsewhere a link is plain text. Rich text takes its link colour from a style, not from linkColor.
            text: parent ? (bubble.message.markdown ? "<style>a { color: " + linkColor + "; }</style>" + parent.part.rich
                                                    : parent.part.value) : ""
            textFormat: bubble.message.markdown ? Text.RichText : Text.PlainText
            wrapMode: Text.Wrap
            color: bubble.ink
            linkColor: bubble.mine ? KitColors.onPrimary : KitColors.primary
            onLinkActivated: link => bubble.linkActivated(link)
        }
    }
    Component {
        id: imagePart
        Item {
            implicitWidth: 220
            implicitHeight: picture.status === Image.Ready ? Math.min(picture.implicitHeight * width / Math.max(1, picture.implicitWidth), 320)
                          : picture.status === Image.Error ? 60 : 80
            Image {
                id: picture
                anchors.fill: parent
                source: parent.parent ? parent.parent.part.value : ""
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                visible: status === Image.Ready
                // Corners of 8, like the broken-image box.
                layer.enabled: true
                layer.effect: OpacityMask {
                    maskSource: Rectangle { width: picture.width; height: picture.height; radius: 8 }
                }
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: picture.status === Image.Loading
                running: visible
                implicitWidth: 24
                implicitHeight: 24
                Material.accent: KitColors.alpha(bubble.ink, 153)
            }
            Rectangle {
                anchors.fill: parent
                visible: picture.status === Image.Error
                radius: 8
                color: "#E0E0E0"
                Label {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: "\uF2ED"
                    font.family: "Material Design Icons"
                    font.pixelSize: 24
                    color: "#757575"
                }
            }
        }
    }
}
