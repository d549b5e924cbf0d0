import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The recommended apps of the remote configuration, a row of tiles that open their links; nothing without apps.
Item {
    id: section

    // Each {name, logo, url}.
    property var apps: []
    property bool dark: false
    readonly property bool shown: visible && apps.length > 0

    implicitWidth: 360
    implicitHeight: shown ? 8 + tiles.implicitHeight : 0

    Flow {
        id: tiles
        x: 10
        y: 8
        width: section.width - 20
        spacing: 8
        Repeater {
            model: section.apps
            delegate: Rectangle {
                required property var modelData
                width: 76
                height: 64
                radius: 12
                color: section.dark ? "#141B2A" : "#FFFFFF"
                border.color: section.dark ? "#222B3D" : "#E0E5EC"
                Column {
                    anchors.centerIn: parent
                    spacing: 4
                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 28
                        height: 28
                        source: modelData.logo
                        fillMode: Image.PreserveAspectFit
                    }
                    Label {
                        width: 68
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData.name
                        elide: Text.ElideRight
                        font.pixelSize: 11
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: Qt.openUrlExternally(modelData.url)
                }
            }
        }
    }
}
