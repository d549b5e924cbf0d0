// The home cards in every state (node, waiting, none; a long node name; the mode), with the mode sheet open.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk
import "../mocks"

Rectangle {
    id: shot
    implicitWidth: 400
    implicitHeight: 640
    color: shot.Material.theme === Material.Dark ? "#0B1120" : "#F4F7FE"
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }
    SampleHomeWidgets { id: widgets }
    component NodeSample: QtObject {
        property string view: "node"
        property string value: ""
        property bool importing: false
        property bool sheetOpen: false
        signal closeSheet()
        function start() {}
        function open() {}
        function sheetClosed() {}
    }
    Component.onCompleted: Qt.callLater(() => modeCard.clicked())
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        NoticeBanner {
            Layout.fillWidth: true
            Layout.leftMargin: -10
            Layout.rightMargin: -10
            model: widgets.banner
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            NodeSelectorBar { Layout.fillWidth: true; Layout.preferredWidth: 1; model: widgets.node }
            BoardOutboundMode { id: modeCard; Layout.fillWidth: true; Layout.preferredWidth: 1; model: widgets.mode }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            NodeSelectorBar {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                model: NodeSample { view: "waiting"; value: AppLocalizations.vuzuziPleaseWait }
            }
            NodeSelectorBar {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                model: NodeSample { view: "empty"; value: AppLocalizations.vuzuziNoAvailableNodes }
            }
        }
        NodeSelectorBar {
            Layout.fillWidth: true
            model: NodeSample { value: "🇯🇵 日本 东京 Tokyo 03 | IEPL 专线 x2.0 | Netflix Disney+ ChatGPT" }
        }
        Item { Layout.fillHeight: true }
    }
}
