import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The first notice the banner may show, with a close control; no space at all while there is none.
Item {
    id: banner

    property string title: ""
    property string text: ""
    property bool dark: false
    readonly property bool shown: title !== "" || text !== ""
    signal closed()
    signal opened()

    implicitWidth: 360
    implicitHeight: shown ? box.implicitHeight + 8 : 0
    visible: shown

    Rectangle {
        id: box
        x: 10
        y: 8
        width: banner.width - 20
        implicitHeight: row.implicitHeight + 16
        height: implicitHeight
        radius: 12
        color: banner.dark ? Qt.rgba(0.16, 0.79, 0.95, 0.12) : Qt.rgba(0.16, 0.55, 0.95, 0.10)
        border.width: 1
        border.color: banner.dark ? Qt.rgba(0.16, 0.79, 0.95, 0.35) : Qt.rgba(0.16, 0.55, 0.95, 0.30)

        MouseArea {
            anchors.fill: parent
            onClicked: banner.opened()
        }
        RowLayout {
            id: row
            x: 12
            y: 8
            width: parent.width - 16
            spacing: 8
            Label {
                text: "\uF09A" // bell
                font.family: "Material Design Icons"
                font.pixelSize: 18
                color: banner.dark ? "#29C9F2" : "#1565C0"
            }
            Label {
                Layout.fillWidth: true
                text: banner.title !== "" ? banner.title : banner.text
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            ToolButton {
                objectName: "noticeBannerClose"
                implicitWidth: 32
                implicitHeight: 32
                padding: 0
                contentItem: Label {
                    text: "\uF156" // close
                    font.family: "Material Design Icons"
                    font.pixelSize: 16
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: banner.closed()
            }
        }
    }
}
