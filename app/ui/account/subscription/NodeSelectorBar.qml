import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The node the traffic goes through, in the group the home follows; a tap opens the nodes.
Rectangle {
    id: bar

    property string group: ""
    property string node: ""
    property bool dark: false
    signal activated()

    implicitWidth: 180
    implicitHeight: 56
    radius: 14
    color: dark ? "#141B2A" : "#FFFFFF"
    border.color: dark ? "#222B3D" : "#E0E5EC"

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: bar.activated()
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 8
        Label {
            text: "\uF1E7" // earth
            font.family: "Material Design Icons"
            font.pixelSize: 20
            color: bar.dark ? "#29C9F2" : "#1565C0"
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: bar.group !== "" ? bar.group : AppLocalizations.proxies
                elide: Text.ElideRight
                font.pixelSize: 11
                opacity: 0.6
            }
            Label {
                Layout.fillWidth: true
                text: bar.node !== "" ? bar.node : "—"
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
        Label {
            text: "\uF142" // chevron right
            font.family: "Material Design Icons"
            font.pixelSize: 18
            opacity: 0.6
        }
    }
}
