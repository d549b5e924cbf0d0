import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The outbound mode switch: rule, global, direct; the current mode is highlighted.
Rectangle {
    id: box

    // "rule", "global" or "direct".
    property string mode: "rule"
    property bool dark: false
    signal modeRequested(string next)

    implicitWidth: 180
    implicitHeight: 56
    radius: 14
    color: dark ? "#141B2A" : "#FFFFFF"
    border.color: dark ? "#222B3D" : "#E0E5EC"

    RowLayout {
        anchors.fill: parent
        anchors.margins: 6
        spacing: 4
        Repeater {
            model: [
                { key: "rule", text: AppLocalizations.rule },
                { key: "global", text: AppLocalizations.global },
                { key: "direct", text: AppLocalizations.direct }
            ]
            delegate: Rectangle {
                required property var modelData
                objectName: "mode_" + modelData.key
                readonly property bool current: box.mode === modelData.key
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 10
                color: current ? (box.dark ? "#29C9F2" : "#1565C0") : "transparent"
                Label {
                    anchors.centerIn: parent
                    width: parent.width - 4
                    horizontalAlignment: Text.AlignHCenter
                    text: modelData.text
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    font.weight: parent.current ? Font.DemiBold : Font.Normal
                    color: parent.current ? "#FFFFFF" : (box.dark ? "#C9D1E0" : "#2A2550")
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: box.modeRequested(modelData.key)
                }
            }
        }
    }
}
