import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// Per-app routing: each listed program's traffic goes through the outbound picked for it.
Item {
    id: view

    property AppRoutingModel routing: null

    // Nothing is drawn until the page's model is given: the shell makes it with the page.
    property string pickingFor: ""

    implicitWidth: 480
    implicitHeight: 640

    function add() {
        nameField.text = ""
        addDialog.open()
    }
    function pickOutbound(processName) {
        view.pickingFor = processName
        outboundSheet.rows = view.routing.outboundRows()
        outboundSheet.fraction = view.routing.sheetHeightFraction()
        outboundSheet.open()
    }

    Loader {
        anchors.fill: parent
        active: view.routing !== null
        sourceComponent: Item {
            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                ItemDelegate {
                    Layout.fillWidth: true
                    visible: view.routing.showModeBanner
                    onClicked: view.routing.switchToRuleMode()
                    background: Rectangle { color: KitColors.alpha(KitColors.error, 38) }
                    contentItem: RowLayout {
                        spacing: 12
                        Label {
                            textFormat: Text.PlainText
                            text: "\uF02A"
                            font.family: "Material Design Icons"
                            font.pixelSize: 18
                            color: KitColors.error
                        }
                        Label {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: view.routing.modeBannerText
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                        }
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    ColumnLayout {
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 48, 420)
                        visible: view.routing.count === 0
                        spacing: 16
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            textFormat: Text.PlainText
                            text: "\uF46A"
                            font.family: "Material Design Icons"
                            font.pixelSize: 48
                            color: KitColors.outline
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            text: AppLocalizations.appRoutingEmpty
                            color: KitColors.outline
                        }
                        TonalButton {
                            objectName: "emptyAdd"
                            Layout.alignment: Qt.AlignHCenter
                            text: AppLocalizations.appRoutingAdd
                            onClicked: view.add()
                        }
                    }

                    ListView {
                        anchors.fill: parent
                        visible: view.routing.count > 0
                        clip: true
                        model: view.routing
                        footer: Item { width: 1; height: 88 }
                        delegate: ItemDelegate {
                            id: tile
                            required property string processName
                            required property string target
                            required property string shownTarget
                            required property bool stale
                            width: ListView.view.width
                            onClicked: view.pickOutbound(tile.processName)
                            contentItem: RowLayout {
                                spacing: 16
                                Item {
                                    implicitWidth: 40
                                    implicitHeight: 40
                                    Label {
                                        anchors.centerIn: parent
                                        textFormat: Text.PlainText
                                        text: "\uF379"
                                        font.family: "Material Design Icons"
                                        font.pixelSize: 24
                                        color: KitColors.onSurfaceVariant
                                    }
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        textFormat: Text.PlainText
                                        text: tile.processName
                                        font.pixelSize: 16
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        textFormat: Text.PlainText
                                        text: tile.stale ? tile.shownTarget + " · " + AppLocalizations.appRoutingTargetGone
                                                         : tile.shownTarget
                                        font.pixelSize: 13
                                        color: tile.stale ? KitColors.error : KitColors.onSurfaceVariant
                                        // The target's name on one line; why a target no longer works, whole.
                                        wrapMode: tile.stale ? Text.WordWrap : Text.NoWrap
                                        elide: tile.stale ? Text.ElideNone : Text.ElideRight
                                        property bool mayCut: !tile.stale
                                    }
                                }
                                IconButton {
                                    glyph: "\uF1C0"
                                    font.pixelSize: 22
                                    onClicked: view.routing.remove(tile.processName)
                                }
                            }
                        }
                    }

                    RoundButton {
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 16
                        width: 56
                        height: 56
                        highlighted: true
                        text: "\uF415"
                        font.family: "Material Design Icons"
                        font.pixelSize: 24
                        onClicked: view.add()
                    }
                }
            }
        }
    }

    Dialog {
        id: addDialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 400, 420)
        modal: true
        title: AppLocalizations.appRoutingAddProcess
        readonly property string processName: view.routing !== null ? view.routing.processNameFromDialog(nameField.text) : ""
        readonly property bool acceptable: processName.length > 0
        onOpened: nameField.forceActiveFocus()
        ColumnLayout {
            width: parent.width
            spacing: 4
            TextField {
                id: nameField
                Layout.fillWidth: true
                placeholderText: "chrome.exe"
                onAccepted: if (addDialog.acceptable) addDialog.accept()
            }
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: AppLocalizations.appRoutingProcessHint
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.pixelSize: 12
                // A name the core could never get is refused: the hint turns into the reason.
                color: nameField.text.length > 0 && !addDialog.acceptable ? KitColors.error : KitColors.onSurfaceVariant
            }
        }
        footer: DialogButtonBox {
            Button {
                text: AppLocalizations.cancel
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                text: AppLocalizations.confirm
                flat: true
                enabled: addDialog.acceptable
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: view.pickOutbound(addDialog.processName)
    }

    Popup {
        id: outboundSheet
        property var rows: []
        property real fraction: 0.5
        parent: Overlay.overlay
        modal: true
        padding: 0
        width: parent ? Math.min(parent.width, 640) : 0
        x: parent ? (parent.width - width) / 2 : 0
        height: parent ? parent.height * fraction : 0
        y: parent ? parent.height - height : 0
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.54) }
        background: Rectangle { color: KitColors.dialogBackground; radius: 16 }
        contentItem: ListView {
            clip: true
            topMargin: 12
            model: outboundSheet.rows
            delegate: ItemDelegate {
                required property var modelData
                width: ListView.view.width
                enabled: !modelData.section
                topPadding: modelData.section ? 16 : 10
                bottomPadding: modelData.section ? 4 : 10
                onClicked: {
                    outboundSheet.close()
                    view.routing.setTarget(view.pickingFor, modelData.name)
                }
                contentItem: ColumnLayout {
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: modelData.section ? modelData.title : modelData.shownName
                        font.pixelSize: modelData.section ? 12 : 15
                        color: modelData.section ? KitColors.outline : KitColors.onSurface
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: !modelData.section && modelData.type !== undefined
                        textFormat: Text.PlainText
                        text: modelData.type !== undefined ? modelData.type : ""
                        font.pixelSize: 12
                        color: KitColors.onSurfaceVariant
                    }
                }
            }
        }
    }
}
