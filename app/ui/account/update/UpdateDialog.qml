import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Vesk

// The update dialog: a gradient header with the title, the new version, its release notes, the installer's digest
// and the buttons. Its UpdateDialogModel decides; a forced update offers no way to put it off.
CommonDialogPopup {
    id: root

    // An UpdateDialogModel.
    property var model: null
    readonly property bool forced: model ? model.forced : false
    readonly property color startColor: forced ? "#ff5f45" : "#3f7cff"
    readonly property color endColor: forced ? "#ff9a3c" : "#46b5ff"

    padding: 0
    width: Math.min(360, (parent ? parent.width : 360) - 48)
    background: Rectangle {
        radius: 20
        color: KitColors.dialogBackground
    }
    onClosed: if (root.model) root.model.markClosed()

    Connections {
        target: root.model
        function onCloseRequested() { root.finish(null) }
    }

    contentItem: ColumnLayout {
        spacing: 0

        Item {
            id: header
            Layout.fillWidth: true
            Layout.preferredHeight: 150
            clip: true

            Rectangle {
                id: headerShape
                anchors.fill: parent
                radius: 20
                visible: false
            }
            // Corner to corner: Qt Quick's own gradients run only along one axis.
            LinearGradient {
                objectName: "updateHeaderFill"
                anchors.fill: parent
                start: Qt.point(0, 0)
                end: Qt.point(width, height)
                source: headerShape
                gradient: Gradient {
                    GradientStop { position: 0; color: root.startColor }
                    GradientStop { position: 1; color: root.endColor }
                }
            }
            // Faint stars scattered over the gradient.
            Repeater {
                model: [[0.08, 0.18, 3], [0.22, 0.55, 2], [0.35, 0.12, 2], [0.58, 0.2, 3], [0.74, 0.48, 2],
                        [0.88, 0.16, 3], [0.92, 0.62, 2], [0.14, 0.72, 2], [0.66, 0.7, 2]]
                Rectangle {
                    x: header.width * modelData[0]
                    y: header.height * modelData[1]
                    width: modelData[2] * 2
                    height: width
                    radius: width / 2
                    color: "white"
                    opacity: 0.35
                }
            }
            // The cloud edge along the bottom, in the dialog's own colour.
            Repeater {
                model: [[-0.05, 34], [0.16, 28], [0.36, 38], [0.58, 30], [0.8, 36], [1.0, 30]]
                Rectangle {
                    width: modelData[1] * 2
                    height: width
                    radius: width / 2
                    x: header.width * modelData[0] - width / 2
                    y: header.height - modelData[1] * 0.9
                    color: KitColors.dialogBackground
                }
            }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 18
                spacing: 6
                Label {
                    objectName: "updateHeaderIcon"
                    anchors.horizontalCenter: parent.horizontalCenter
                    textFormat: Text.PlainText
                    text: root.forced ? "\uF205" : "\uF463" // exclamation, rocket
                    font.family: "Material Design Icons"
                    font.pixelSize: 48
                    color: "white"
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    textFormat: Text.PlainText
                    text: root.forced ? AppLocalizations.updateCheckMustUpdate : AppLocalizations.vuzuziNewVersionFound
                    font.pixelSize: 20
                    font.bold: true
                    color: "white"
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 4
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: AppLocalizations.vuzuziUpdateContent
                font.bold: true
                color: KitColors.onSurface
            }
            Label {
                textFormat: Text.PlainText
                text: root.model ? root.model.versionText : ""
                color: root.startColor
                font.bold: true
            }
        }

        ScrollView {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 10
            Layout.preferredHeight: Math.min(180, notes.implicitHeight)
            clip: true
            Label {
                id: notes
                width: root.width - 48
                wrapMode: Text.Wrap
                color: KitColors.onSurfaceVariant
                textFormat: Text.PlainText
                text: root.model && root.model.hasReleaseNotes ? root.model.releaseNotes : AppLocalizations.noReleaseNotes
            }
        }

        Rectangle {
            visible: root.model ? root.model.digestText !== "" : false
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 10
            implicitHeight: digestRow.implicitHeight + 12
            radius: 8
            color: Qt.rgba(root.startColor.r, root.startColor.g, root.startColor.b, 0.1)
            Row {
                id: digestRow
                anchors.verticalCenter: parent.verticalCenter
                x: 10
                spacing: 6
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: "\uF483" // shield
                    font.family: "Material Design Icons"
                    font.pixelSize: 14
                    color: root.startColor
                }
                Label {
                    textFormat: Text.PlainText
                    text: root.model ? root.model.digestText : ""
                    font.pixelSize: 12
                    font.family: "JetBrains Mono"
                    color: KitColors.onSurfaceVariant
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 24
            Layout.topMargin: 16
            spacing: 4

            Button {
                id: updateButton
                Layout.fillWidth: true
                text: AppLocalizations.vuzuziUpdateNow
                font.capitalization: Font.MixedCase
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: updateButton.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: "white"
                    font.bold: true
                }
                background: Rectangle {
                    implicitHeight: 44
                    radius: 22
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: root.startColor }
                        GradientStop { position: 1; color: root.endColor }
                    }
                    opacity: updateButton.down ? 0.8 : 1
                }
                onClicked: if (root.model) root.model.updateNow()
            }
            Button {
                visible: !root.forced
                Layout.fillWidth: true
                flat: true
                font.capitalization: Font.MixedCase
                text: AppLocalizations.vuzuziHandleLater
                Material.foreground: KitColors.onSurfaceVariant
                onClicked: if (root.model) root.model.later()
            }
        }
    }
}
