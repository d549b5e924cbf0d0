import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The connections page: active connections and the recent history, filterable; swipe an active one to close it.
Item {
    id: view

    property ConnectionsModel connections: null

    implicitWidth: 480
    implicitHeight: 640

    Component {
        id: closeAllAction
        IconButton {
            glyph: "\uF39F"
            ToolTip.text: AppLocalizations.deleteText
            ToolTip.visible: hovered
            onClicked: view.connections.closeAll()
        }
    }
    // The app bar's actions are the model's: a page scaffold around this view shows them.
    PageMixin {
        id: mixin
        page: view
        actions: view.connections ? view.connections.appBarActions.map((name) => ({ closeAll: closeAllAction })[name])
                                  : []
    }
    Component.onCompleted: mixin.initPageState()
    onConnectionsChanged: mixin.initPageState()

    // Nothing is drawn until the page's model is given: the shell makes it with the page.
    Loader {
        anchors.fill: parent
        active: view.connections !== null
        sourceComponent: Item {
            BusyIndicator {
                anchors.centerIn: parent
                visible: view.connections.loading
                running: visible
            }

            NullStatus {
                anchors.fill: parent
                visible: !view.connections.loading && view.connections.tab === 0 && view.connections.activeEmpty
                label: AppLocalizations.nullTip(AppLocalizations.connections)
            }

            ColumnLayout {
                anchors.fill: parent
                visible: !view.connections.loading && !(view.connections.tab === 0 && view.connections.activeEmpty)
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 8
                    Layout.bottomMargin: 4
                    spacing: 8
                    TabBar {
                        currentIndex: view.connections.tab
                        onCurrentIndexChanged: view.connections.tab = currentIndex
                        TabButton { text: AppLocalizations.connActive; width: implicitWidth }
                        TabButton { text: AppLocalizations.connRecent; width: implicitWidth }
                    }
                    TextField {
                        id: filterField
                        Layout.fillWidth: true
                        placeholderText: AppLocalizations.filterConnectionsHint
                        onTextChanged: view.connections.filterText = text
                        leftPadding: searchIcon.width + 12
                        rightPadding: clearButton.visible ? clearButton.width + 4 : 8
                        Label {
                            id: searchIcon
                            anchors.left: parent.left
                            anchors.leftMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: "\uF349"
                            font.family: "Material Design Icons"
                            font.pixelSize: 20
                            color: KitColors.onSurfaceVariant
                        }
                        IconButton {
                            id: clearButton
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            visible: view.connections.filterText.length > 0
                            glyph: "\uF156"
                            font.pixelSize: 18
                            onClicked: filterField.text = ""
                        }
                    }
                }

                NullStatus {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: view.connections.count === 0
                    label: AppLocalizations.nullTip(AppLocalizations.connections)
                }

                ListView {
                    objectName: "connectionList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: view.connections.count > 0
                    clip: true
                    topMargin: 8
                    bottomMargin: 8
                    model: view.connections
                    delegate: SwipeDelegate {
                        id: row
                        required property string connectionId
                        required property string desc
                        required property string chain
                        required property string upload
                        required property string download
                        required property string age
                        required property string process
                        width: ListView.view.width
                        swipe.enabled: view.connections.swipeEnabled
                        // The theme's error container, with its own ink, in the light and the dark theme.
                        swipe.right: Rectangle {
                            objectName: "dismissBackground"
                            width: parent.width
                            height: parent.height
                            color: KitColors.dark ? "#8C1D18" : "#F9DEDC"
                            Label {
                                anchors.right: parent.right
                                anchors.rightMargin: 24
                                anchors.verticalCenter: parent.verticalCenter
                                textFormat: Text.PlainText
                                text: "\uF156"
                                font.family: "Material Design Icons"
                                font.pixelSize: 24
                                color: KitColors.dark ? "#F9DEDC" : "#410E0B"
                            }
                        }
                        swipe.onCompleted: view.connections.closeConnection(row.connectionId)
                        contentItem: ColumnLayout {
                            spacing: 4
                            Label {
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: row.desc
                                font.pixelSize: 16
                                elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: row.chain
                                font.pixelSize: 12
                                color: KitColors.primary
                                elide: Text.ElideRight
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                Label { textFormat: Text.PlainText; text: "↑ " + row.upload; font.pixelSize: 12 }
                                Item { Layout.preferredWidth: 12 }
                                Label { textFormat: Text.PlainText; text: "↓ " + row.download; font.pixelSize: 12 }
                                Item { Layout.fillWidth: true }
                                Label { textFormat: Text.PlainText; text: row.age; font.pixelSize: 12 }
                            }
                            RowLayout {
                                objectName: "processRow"
                                Layout.fillWidth: true
                                visible: row.process.length > 0
                                spacing: 4
                                Label {
                                    textFormat: Text.PlainText
                                    text: "\uF614"
                                    font.family: "Material Design Icons"
                                    font.pixelSize: 12
                                    color: KitColors.outline
                                }
                                Label {
                                    Layout.fillWidth: true
                                    textFormat: Text.PlainText
                                    text: row.process
                                    font.pixelSize: 12
                                    color: KitColors.outline
                                    elide: Text.ElideRight
                                }
                                TapHandler { onLongPressed: view.connections.copyProcessName(row.process) }
                            }
                        }
                    }
                }
            }
        }
    }
}
