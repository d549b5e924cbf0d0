import QtQuick
import QtQuick.Controls
import Vesk

// Decorates the connect button with a bobbing "tap here to connect" bubble until the user has connected once.
// The bubble sits above the button and takes no room of its own, so the layout does not move when it goes.
Item {
    id: hint

    default property alias child: holder.data
    property color bubbleColor: KitColors.primary
    property color textColor: KitColors.onPrimary
    property QtObject model: FirstConnectHintModel {}
    property real pulse: 0

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    SequentialAnimation on pulse {
        id: pulseAnimation
        running: hint.model && hint.model.shown
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 1400; easing.type: Easing.InOutSine }
        NumberAnimation { from: 1; to: 0; duration: 1400; easing.type: Easing.InOutSine }
    }
    Component.onDestruction: pulseAnimation.stop()

    Item {
        id: holder
        anchors.fill: parent
    }

    Item {
        id: bubble
        objectName: "firstConnectBubble"
        visible: hint.model && hint.model.shown
        z: 10
        width: pill.width
        height: pill.height + 7
        anchors.horizontalCenter: parent.horizontalCenter
        y: -height - 4 - 3 * hint.pulse

        Rectangle {
            id: glow
            anchors.fill: pill
            anchors.margins: -3
            radius: height / 2
            color: hint.bubbleColor
            opacity: 0.25
        }
        Rectangle {
            id: pill
            width: label.implicitWidth + 28
            height: label.implicitHeight + 14
            radius: height / 2
            color: hint.bubbleColor
            Label {
                id: label
                anchors.centerIn: parent
                text: AppLocalizations.firstConnectHint
                color: hint.textColor
                font.pixelSize: 13
                font.weight: Font.Medium
            }
        }
        Canvas {
            id: triangle
            width: 14
            height: 7
            anchors.top: pill.bottom
            anchors.horizontalCenter: pill.horizontalCenter
            property color fill: hint.bubbleColor
            onFillChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.fillStyle = fill
                ctx.beginPath()
                ctx.moveTo(0, 0)
                ctx.lineTo(width, 0)
                ctx.lineTo(width / 2, height)
                ctx.closePath()
                ctx.fill()
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: hint.model.dismiss()
        }
    }
}
