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
    // The bob, eased in and out; paced, and still while the window is hidden or minimised.
    readonly property real pulse: (1 - Math.cos(Math.PI * pulsePhase.value)) / 2

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    PacedPhase {
        id: pulsePhase
        period: 1400
        mirrored: true
        // A bob of 3 px: steps of under half a pixel at this pace.
        stepsPerSecond: 10
        // Three bobs draw the eye; a bubble that bobs on for as long as the home is left alone kept a software-drawn
        // window busy for nothing. Showing the window again bobs again.
        cycles: 6
        running: !!hint.model && hint.model.shown && hint.Window.visibility !== Window.Hidden
                 && hint.Window.visibility !== Window.Minimized
    }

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
                textFormat: Text.PlainText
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
