import QtQuick
import QtQuick.Controls
import Vesk

// A chip that is never shown disabled: type 0 taps run the action, type 1 has a delete button that does.
AbstractButton {
    id: root

    property string label: ""
    property int type: 0
    property var pressAction: null

    function run() {
        if (typeof pressAction === "function")
            pressAction()
    }

    implicitHeight: 32
    implicitWidth: row.implicitWidth + 16
    hoverEnabled: true
    onClicked: if (type === 0) run()

    background: Rectangle {
        radius: 8
        color: root.hovered && root.type === 0 ? KitColors.alpha(KitColors.onSurface, 15) : "transparent"
        border.width: 1
        border.color: KitColors.alpha(KitColors.divider, 38)
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 0
            Label {
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 4
                rightPadding: 4
                textFormat: Text.PlainText
                text: root.label
                font.pixelSize: 14
                color: KitColors.onSurface
            }
            AbstractButton {
                visible: root.type === 1
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 18
                implicitHeight: 18
                onClicked: root.run()
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: "\uF159"
                    font.family: "Material Design Icons"
                    font.pixelSize: 18
                    color: KitColors.onSurfaceVariant
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
