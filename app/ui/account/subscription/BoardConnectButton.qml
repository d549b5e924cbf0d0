// The account home's circular connect button: fading rings while connected, an outer ring and a disc with the
// power icon, dimmed while the account cannot connect, with a spinner while it waits. All decisions are the toggle's.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Shapes
import Vesk

Item {
    id: button
    // Set by the skins' loader; `size` follows it unless set itself.
    property real diameter: 200
    property real size: diameter
    property bool dark: Material.theme === Material.Dark
    property ConnectToggleMixin toggle: ConnectToggleMixin {}
    // The ripple's phase: paced, and still while the window is hidden or minimised.
    property real ripple: ripplePhase.value

    readonly property color cyan: BoardConnectButtonStyle.accent
    readonly property color violet: BoardConnectButtonStyle.violet
    // What is drawn; pictures may set them, the client leaves them to the toggle.
    property bool connected: toggle.connected
    property bool busy: toggle.busy
    // On the way to connected: a spinner, and a tap disconnects.
    property bool connecting: toggle.connecting
    // Dimmed and without taps; a spinner only while busy.
    property bool blocked: toggle.blocked || busy
    readonly property var discStops: BoardConnectButtonStyle.discColors(dark)

    implicitWidth: size
    implicitHeight: size
    opacity: blocked ? 0.55 : 1

    PacedPhase {
        id: ripplePhase
        period: BoardConnectButtonStyle.ripplePeriod
        // Three ripples say the connection came up; rippling on while connected cost a software-drawn window at rest
        // a frame every step. Showing the window again ripples again.
        cycles: 3
        running: button.connected && button.Window.visibility !== Window.Hidden
                 && button.Window.visibility !== Window.Minimized
    }

    Canvas {
        id: rings
        anchors.fill: parent
        visible: button.connected
        enabled: false
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (!button.connected)
                return
            const c = width / 2
            ctx.lineWidth = BoardConnectButtonStyle.rippleStroke(width)
            const list = BoardConnectButtonStyle.rings(button.ripple, width, 0.43 * button.size, 0.5 * button.size)
            for (let i = 0; i < list.length; ++i) {
                ctx.strokeStyle = Qt.rgba(button.cyan.r, button.cyan.g, button.cyan.b, list[i].opacity)
                ctx.beginPath()
                ctx.arc(c, c, list[i].radius, 0, 2 * Math.PI)
                ctx.stroke()
            }
        }
        Connections {
            target: button
            function onRippleChanged() { rings.requestPaint() }
            function onConnectedChanged() { rings.requestPaint() }
        }
    }

    // Glows behind the outer ring.
    SkinRadial {
        anchors.centerIn: parent
        diameter: 0.86 * button.size + 2 * (button.connected ? 0.22 : 0.11) * button.size
        color: button.cyan
        strength: button.connected ? 0.6 : 0.45
        innerStop: 0.86 * button.size / diameter
        Behavior on diameter { NumberAnimation { duration: 350 } }
        Behavior on strength { NumberAnimation { duration: 350 } }
    }
    SkinRadial {
        anchors.centerIn: parent
        diameter: 0.86 * button.size + 2 * (button.connected ? 0.26 : 0.12) * button.size
        color: button.violet
        strength: button.connected ? 0.45 : 0.28
        innerStop: 0.86 * button.size / diameter
        opacity: 0.8
        Behavior on diameter { NumberAnimation { duration: 350 } }
        Behavior on strength { NumberAnimation { duration: 350 } }
    }

    TVFocusable {
        anchors.centerIn: parent
        width: 0.86 * button.size
        height: width
        AbstractButton {
            id: tap
            anchors.fill: parent
            focusPolicy: Qt.StrongFocus
            enabled: !button.blocked
            Accessible.name: button.connected || button.connecting ? AppLocalizations.uiDisconnect
                                                                   : AppLocalizations.uiConnect
            onClicked: button.toggle.handleSwitchStart()
            background: Item {
                Rectangle {
                    id: ring
                    anchors.fill: parent
                    radius: width / 2
                    color: button.dark ? "#0B1622" : "white"
                    border.width: (button.connected ? 0.028 : 0.028 * 1.3) * button.size
                    border.color: Qt.rgba(button.cyan.r, button.cyan.g, button.cyan.b, button.connected ? 1 : 0.95)
                    Behavior on border.width { NumberAnimation { duration: 350 } }
                    Behavior on border.color { ColorAnimation { duration: 350 } }
                }
                // The soft drop shadow of the disconnected disc.
                SkinRadial {
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: 0.02 * button.size
                    diameter: 0.76 * button.size
                    color: button.dark ? "black" : "#1E3A5F"
                    strength: button.connected ? 0 : 0.18
                    innerStop: 0.8
                }
                Shape {
                    id: disc
                    anchors.centerIn: parent
                    width: 0.66 * button.size
                    height: width
                    ShapePath {
                        strokeWidth: -1
                        strokeColor: "transparent"
                        fillGradient: RadialGradient {
                            centerX: disc.width * 0.4
                            centerY: disc.height * 0.35
                            centerRadius: disc.width * 0.75
                            focalX: centerX
                            focalY: centerY
                            GradientStop {
                                position: 0
                                color: button.connected ? button.cyan : button.discStops[0]
                                Behavior on color { ColorAnimation { duration: 350 } }
                            }
                            GradientStop {
                                position: 0.6
                                color: button.connected ? Qt.tint(button.cyan, Qt.rgba(0.49, 0.36, 1, 0.5)) : button.discStops[1]
                                Behavior on color { ColorAnimation { duration: 350 } }
                            }
                            GradientStop {
                                position: 1
                                color: button.connected ? button.violet : button.discStops[2]
                                Behavior on color { ColorAnimation { duration: 350 } }
                            }
                        }
                        PathAngleArc {
                            centerX: disc.width / 2
                            centerY: disc.height / 2
                            radiusX: disc.width / 2
                            radiusY: disc.height / 2
                            startAngle: 0
                            sweepAngle: 360
                        }
                    }
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 0.66 * button.size
                    height: width
                    radius: width / 2
                    color: button.connected ? "black" : button.cyan
                    opacity: tap.pressed ? 0.12 : (tap.visualFocus ? 0.08 : 0)
                }
            }
            contentItem: Item {
                PowerIcon {
                    anchors.centerIn: parent
                    size: 0.26 * button.size
                    color: button.connected ? BoardConnectButtonStyle.ink : button.cyan
                    opacity: button.busy || button.connecting ? 0 : 1
                    Behavior on opacity { NumberAnimation { duration: 250 } }
                    Behavior on color { ColorAnimation { duration: 250 } }
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 0.9 * 0.26 * button.size
                    height: width
                    padding: 0
                    running: button.busy || button.connecting
                    opacity: button.busy || button.connecting ? 1 : 0
                    Material.accent: button.cyan
                    Behavior on opacity { NumberAnimation { duration: 250 } }
                }
            }
        }
    }
}
