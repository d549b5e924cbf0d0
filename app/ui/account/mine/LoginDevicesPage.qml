import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The signed-in devices of "/mine/devices": this client's session marked and first, every other one with a
// "Sign out" button that asks first. What is shown is the model's decision.
Page {
    id: page

    // A LoginDevicesPageModel, or an object with the same members.
    property QtObject model: LoginDevicesPageModel {}
    property string pendingKick: ""
    readonly property color danger: "#D32F2F"

    implicitWidth: 420
    implicitHeight: 720
    background: Rectangle { color: KitColors.surface }

    Component.onCompleted: if (page.model && page.model.reload) page.model.reload()

    header: ToolBar {
        Material.background: KitColors.surface
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            IconButton {
                glyph: "\uF04D"
                Material.foreground: KitColors.onSurface
                onClicked: backTo.back()
                MineBack { id: backTo }
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                leftPadding: 16
                text: AppLocalizations.mineLoginDevices
                font.pixelSize: 20
                color: KitColors.onSurface
                elide: Label.ElideRight
            }
        }
    }

    component Note: RowLayout {
        property string glyph: ""
        property string text: ""
        property color tint: KitColors.onSurfaceVariant
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        spacing: 8
        Label {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignTop
            text: parent.glyph
            font.family: "Material Design Icons"
            font.pixelSize: 16
            color: parent.tint
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: parent.text
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: parent.tint
        }
    }

    Loader {
        anchors.fill: parent
        sourceComponent: !page.model ? null
                         : page.model.view === "loading" ? spinner
                         : page.model.view === "error" ? failed : list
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
                spacing: 12
                Label {
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignHCenter
                    text: AppLocalizations.mineLoginDevicesLoadFailed
                    font.pixelSize: 15
                    color: KitColors.onSurface
                }
                TonalButton {
                    Layout.alignment: Qt.AlignHCenter
                    text: AppLocalizations.retry
                    onClicked: page.model.reload()
                }
            }
        }
    }
    Component {
        id: list
        Item {
            // Pull-to-refresh: a pull past 80 px reloads.
            PullRefreshIndicator {
                flickable: scroller
                threshold: 80
                refreshing: page.model.loading
                onTriggered: page.model.reload()
            }
            Flickable {
                id: scroller
                anchors.fill: parent
                contentWidth: width
                contentHeight: column.implicitHeight + 24
                boundsBehavior: Flickable.DragOverBounds
                ScrollBar.vertical: CommonAutoHiddenScrollBar {}
                ColumnLayout {
                    id: column
                    width: scroller.width
                    spacing: 8
                    Item { implicitHeight: 4 }
                    Note {
                        visible: page.model.unknownCurrentWarning
                        glyph: "\uF02A"
                        tint: "#E65100"
                        text: AppLocalizations.mineSessionUnknownCurrentWarning
                    }
                    Note {
                        visible: page.model.kickDelayNote
                        glyph: "\uF2FD"
                        text: AppLocalizations.mineSessionKickDelayNote
                    }
                    Label {
                        textFormat: Text.PlainText
                        visible: page.model.sessions.length === 0
                        Layout.fillWidth: true
                        Layout.topMargin: 48
                        horizontalAlignment: Text.AlignHCenter
                        text: AppLocalizations.mineLoginDevicesEmpty
                        font.pixelSize: 15
                        color: KitColors.onSurfaceVariant
                    }
                    Repeater {
                        model: page.model.sessions
                        ItemDelegate {
                            id: row
                            required property var modelData
                            Layout.fillWidth: true
                            leftPadding: 16
                            rightPadding: 16
                            topPadding: 10
                            bottomPadding: 10
                            contentItem: RowLayout {
                                spacing: 16
                                Label {
                                    textFormat: Text.PlainText
                                    Layout.alignment: Qt.AlignTop
                                    // cellphone / monitor
                                    text: row.modelData.current ? "\uF11C" : "\uF379"
                                    font.family: "Material Design Icons"
                                    font.pixelSize: 24
                                    color: row.modelData.current ? KitColors.primary : KitColors.onSurfaceVariant
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        textFormat: Text.PlainText
                                        Layout.fillWidth: true
                                        text: row.modelData.title
                                        font.pixelSize: 15
                                        color: KitColors.onSurface
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                    Label {
                                        textFormat: Text.PlainText
                                        Layout.fillWidth: true
                                        visible: text.length > 0
                                        text: row.modelData.subtitle
                                        font.pixelSize: 12
                                        color: KitColors.onSurfaceVariant
                                    }
                                }
                                Rectangle {
                                    visible: row.modelData.current
                                    implicitWidth: chip.implicitWidth + 16
                                    implicitHeight: chip.implicitHeight + 8
                                    radius: height / 2
                                    color: KitColors.alpha(KitColors.primary, 0x26)
                                    Label {
                                        textFormat: Text.PlainText
                                        id: chip
                                        anchors.centerIn: parent
                                        text: AppLocalizations.mineSessionCurrent
                                        font.pixelSize: 12
                                        color: KitColors.primary
                                    }
                                }
                                BusyIndicator {
                                    visible: !row.modelData.current && row.modelData.kicking
                                    running: visible
                                    implicitWidth: 24
                                    implicitHeight: 24
                                }
                                Button {
                                    visible: !row.modelData.current && !row.modelData.kicking
                                    flat: true
                                    font.capitalization: Font.MixedCase
                                    Material.foreground: page.danger
                                    text: AppLocalizations.mineSessionKick
                                    onClicked: {
                                        page.pendingKick = row.modelData.id
                                        kickDialog.open()
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    CommonDialog {
        id: kickDialog
        title: AppLocalizations.mineSessionKickConfirmTitle
        Label {
            textFormat: Text.PlainText
            width: kickDialog.box.width
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: KitColors.onSurfaceVariant
            text: page.model && page.pendingKick.length > 0 ? page.model.kickConfirmBody(page.pendingKick) : ""
        }
        actions: [
            Button {
                text: AppLocalizations.cancel
                flat: true
                Material.foreground: KitColors.primary
                onClicked: kickDialog.close()
            },
            Button {
                text: AppLocalizations.mineSessionKick
                Material.background: page.danger
                Material.foreground: "white"
                Material.elevation: 0
                onClicked: {
                    kickDialog.close()
                    page.model.kick(page.pendingKick)
                }
            }
        ]
    }
}
