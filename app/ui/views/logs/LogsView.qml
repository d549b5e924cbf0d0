import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The logs page: newest entry first; a level chip adds that level as a keyword.
Item {
    id: view

    property LogsModel logs: null

    implicitWidth: 480
    implicitHeight: 640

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
                            text: entry.payload
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 16
                            color: KitColors.onSurface
                        }
                        TextEdit {
                            Layout.fillWidth: true
                            text: entry.dateTime
                            readOnly: true
                            selectByMouse: true
                            font.pixelSize: 12
                            color: KitColors.primary
                        }
                        Item { Layout.preferredHeight: 8 }
                        Button {
                            text: entry.level
                            flat: true
                            onClicked: view.logs.addKeyword(entry.level)
                        }
                    }
                }
            }
        }
    }
}
