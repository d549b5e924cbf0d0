import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The logs page: newest entry first; a level chip adds that level as a keyword chip of the page scaffold, whose
// search field and keywords filter the list; the app bar's export saves the diagnostics archive.
Item {
    id: view

    property LogsModel logs: null

    implicitWidth: 480
    implicitHeight: 640

    Component {
        id: exportAction
        IconButton {
            glyph: "\uF1DA"
            ToolTip.text: AppLocalizations.exportLogs
            ToolTip.visible: hovered
            onClicked: view.logs.exportLogs(view)
        }
    }
    PageMixin {
        id: mixin
        page: view
        searchable: true
        actions: view.logs ? view.logs.appBarActions.map((name) => ({ "export": exportAction })[name]) : []
        onSearch: (text) => { if (view.logs) view.logs.query = text }
        onKeywordsUpdate: (keywords) => { if (view.logs) view.logs.keywords = keywords }
    }
    Component.onCompleted: mixin.initPageState()
    onLogsChanged: mixin.initPageState()

    // Nothing is drawn until the page's model is given: the shell makes it with the page.
    Loader {
        anchors.fill: parent
        active: view.logs !== null
        sourceComponent: Item {
            BusyIndicator {
                anchors.centerIn: parent
                visible: view.logs.loading
                running: visible
            }

            NullStatus {
                anchors.fill: parent
                visible: !view.logs.loading && view.logs.count === 0
                label: AppLocalizations.nullTip(AppLocalizations.logs)
            }

            ListView {
                objectName: "logList"
                anchors.fill: parent
                visible: !view.logs.loading && view.logs.count > 0
                clip: true
                model: view.logs
                ScrollBar.vertical: CommonScrollBar {}
                delegate: ItemDelegate {
                    id: entry
                    required property string payload
                    required property string dateTime
                    required property string level
                    width: ListView.view.width
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 4
                    bottomPadding: 4
                    contentItem: ColumnLayout {
                        spacing: 0
                        TextEdit {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: entry.payload
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 16
                            color: KitColors.onSurface
                        }
                        TextEdit {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: entry.dateTime
                            readOnly: true
                            selectByMouse: true
                            font.pixelSize: 12
                            color: KitColors.primary
                        }
                        Item { Layout.preferredHeight: 8 }
                        CommonChip {
                            label: entry.level
                            pressAction: () => view.logs.tapLevel(view, entry.level)
                        }
                    }
                }
            }
        }
    }
}
