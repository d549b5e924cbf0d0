import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The path of the traffic from the device through the entry and the exit to the internet, with a slot for each hop;
// a slot opens the node picker. Draws nothing without a model.
Item {
    id: view

    // A ProxyChainPageModel, or an object with the same members.
    property QtObject chain: null
    // A ProxyChainIssueBannerModel, or an object with the same members.
    property QtObject banner: null

    implicitWidth: 480
    implicitHeight: 720

    component Connector: Item {
        implicitHeight: 18
        Rectangle {
            x: 17
            width: 2
            height: parent.height
            radius: 1
            color: view.chain && view.chain.active ? KitColors.alpha(KitColors.primary, 204)
                                                   : KitColors.alpha(KitColors.outline, 102)
        }
    }
    component Badge: Rectangle {
        property string glyph: ""
        implicitWidth: 36
        implicitHeight: 36
        radius: 18
        color: KitColors.alpha(KitColors.primary, 31)
        EmojiText {
            anchors.centerIn: parent
            source: parent.glyph
            lines: 1
            font.pixelSize: 17
            color: KitColors.primary
        }
    }
    component FixedRow: RowLayout {
        property string glyph: ""
        property string title: ""
        property string caption: ""
        spacing: 12
        Badge { glyph: parent.glyph }
        ColumnLayout {
            spacing: 0
            Label { textFormat: Text.PlainText; text: title; font.pixelSize: 14; font.weight: Font.Medium }
            Label { textFormat: Text.PlainText; text: caption; font.pixelSize: 12; color: KitColors.onSurfaceVariant }
        }
    }
    component SlotRow: RowLayout {
        id: slotRow
        property bool forEntry: true
        property string glyph: ""
        property string label: ""
        readonly property string node: view.chain ? (forEntry ? view.chain.entryName : view.chain.exitName) : ""
        readonly property bool filled: node.length > 0
        spacing: 12
        Badge { glyph: slotRow.glyph; Layout.alignment: Qt.AlignVCenter }
        ItemDelegate {
            id: slotBox
            Layout.fillWidth: true
            implicitHeight: Math.max(56, contentItem.implicitHeight + topPadding + bottomPadding)
            leftPadding: 14
            rightPadding: 6
            onClicked: view.chain.openPicker(slotRow.forEntry)
            background: Rectangle {
                radius: 12
                color: slotRow.filled ? KitColors.alpha(KitColors.primary, 26)
                                      : (slotBox.hovered ? KitColors.alpha(KitColors.onSurface, 10) : "transparent")
                border.width: 1
                border.color: slotRow.filled ? KitColors.primary : KitColors.alpha(KitColors.outline, 90)
            }
            contentItem: RowLayout {
                spacing: 8
                Label {
                    visible: !slotRow.filled
                    textFormat: Text.PlainText
                    text: "\uF415"
                    font.family: "Material Design Icons"
                    font.pixelSize: 20
                    color: KitColors.onSurfaceVariant
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        visible: slotRow.filled
                        textFormat: Text.PlainText
                        text: slotRow.label
                        font.pixelSize: 11
                        color: KitColors.onSurfaceVariant
                    }
                    Label {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: slotRow.filled ? slotRow.node : AppLocalizations.tapToSelectSlotNode(slotRow.label)
                        font.pixelSize: 14
                        font.weight: slotRow.filled ? Font.Medium : Font.Normal
                        color: slotRow.filled ? KitColors.onSurface : KitColors.onSurfaceVariant
                        // A node's name on one line, cut with an ellipsis; the hint of an empty slot whole, on as
                        // many lines as it takes: cut, the two slots' hints read the same in some languages.
                        elide: slotRow.filled ? Text.ElideRight : Text.ElideNone
                        maximumLineCount: slotRow.filled ? 1 : 2147483647
                        wrapMode: slotRow.filled ? Text.NoWrap : Text.WordWrap
                        property bool mayCut: slotRow.filled
                    }
                }
                IconButton {
                    visible: slotRow.filled
                    glyph: "\uF156"
                    font.pixelSize: 18
                    onClicked: view.chain.clearSlot(slotRow.forEntry)
                }
            }
        }
    }

    Flickable {
        anchors.fill: parent
        visible: view.chain !== null
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: CommonScrollBar {}

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 0

            // Saved nodes that cannot be read: edits are not written until the user lets the old ones go.
            Rectangle {
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                visible: view.chain !== null && view.chain.locked
                implicitHeight: lockedColumn.implicitHeight + 24
                radius: 12
                color: KitColors.alpha(KitColors.error, 20)
                border.width: 1
                border.color: KitColors.alpha(KitColors.error, 80)
                ColumnLayout {
                    id: lockedColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        Label {
                            Layout.alignment: Qt.AlignTop
                            textFormat: Text.PlainText
                            text: "\uF33E"
                            font.family: "Material Design Icons"
                            font.pixelSize: 20
                            color: KitColors.error
                        }
                        Label {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: AppLocalizations.chainDataLocked
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                        }
                    }
                    Button {
                        Layout.alignment: Qt.AlignRight
                        flat: true
                        // A lone "&" would mark a shortcut letter.
                        text: AppLocalizations.discardOldNodes.replace(/&/g, "&&")
                        Material.foreground: KitColors.error
                        onClicked: view.chain.discardLockedData()
                    }
                }
            }

            ProxyChainIssueBanner {
                Layout.fillWidth: true
                model: view.banner
                bottomInset: 12
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: hint.implicitHeight + 24
                radius: 12
                color: KitColors.surfaceContainer
                Label {
                    id: hint
                    x: 12
                    y: 12
                    width: parent.width - 24
                    textFormat: Text.PlainText
                    text: AppLocalizations.pcHint
                    font.pixelSize: 13
                    color: KitColors.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: 16
                implicitHeight: canvas.implicitHeight + 32
                radius: 16
                color: "transparent"
                border.width: 1
                border.color: KitColors.alpha(KitColors.outline, 80)
                ColumnLayout {
                    id: canvas
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 4
                    FixedRow {
                        glyph: "📱"
                        title: AppLocalizations.yourDevice
                        caption: AppLocalizations.localTraffic
                    }
                    Connector { Layout.fillWidth: true }
                    SlotRow {
                        Layout.fillWidth: true
                        forEntry: true
                        glyph: "➊"
                        label: AppLocalizations.entry
                    }
                    Connector { Layout.fillWidth: true }
                    SlotRow {
                        Layout.fillWidth: true
                        forEntry: false
                        glyph: "➋"
                        label: AppLocalizations.exit
                    }
                    Connector { Layout.fillWidth: true }
                    FixedRow {
                        glyph: "🌐"
                        title: AppLocalizations.internet
                        caption: AppLocalizations.targetSite
                    }
                }
            }
        }
    }

    Connections {
        target: view.chain
        ignoreUnknownSignals: true
        function onPickerRequested() { picker.open() }
        function onPickerDone() { picker.close() }
    }

    ProxyChainPicker {
        id: picker
        chain: view.chain
    }
}
