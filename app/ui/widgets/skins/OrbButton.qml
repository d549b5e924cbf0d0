// The orb skin's connect orb: a halo that pulses while connected, a ring, and the orb with the power icon and
// its caption. Only the orb redraws on each pulse.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Item {
    id: orb
    property LiveConnectBinding visual: LiveConnectBinding {}
    property real size: 200
    property bool dark: false
    property color primary: VeskBrand.primary
    property color secondary: VeskBrand.secondary
    // The pulse value, 0 to 1; forward and back without end while connected, 0 otherwise.
    property real pulse: pulsePhase.value

    readonly property color base: visual.connected ? "#22D3A6" : primary
    readonly property color second: visual.connected ? "#12A8C9" : secondary
    readonly property color ink: VeskBrand.onColor(base)
    readonly property real d: 0.62 * size

    implicitWidth: size
    implicitHeight: size

    PacedPhase {
        id: pulsePhase
        period: 2400
        mirrored: true
        // Two breaths after connecting, as the classic button's ripples: at rest the window draws nothing.
        cycles: 4
        running: orb.visual.connected && orb.Window.visibility !== Window.Hidden
                 && orb.Window.visibility !== Window.Minimized
    }

    SkinRadial {
        anchors.centerIn: parent
        diameter: orb.size * (0.98 + 0.04 * orb.pulse)
        color: orb.base
        strength: orb.visual.connected ? 0.3 + 0.12 * orb.pulse : 0.16
        innerStop: 0.55
    }
    Rectangle {
        anchors.centerIn: parent
        width: 0.78 * orb.size
        height: width
        radius: width / 2
        color: Qt.rgba(1, 1, 1, orb.dark ? 0.06 : 0.7)
        border.color: Qt.rgba(orb.base.r, orb.base.g, orb.base.b, 0.45)
        border.width: 1.4
    }
    SkinRadial {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: 0.02 * orb.size
        diameter: orb.d + 0.2 * orb.size
        color: orb.second
        strength: 0.4
        innerStop: orb.d / diameter * 0.8
    }
    // Focus and keys stay the button's own on the desktop.
    TVFocusable {
        anchors.centerIn: parent
        width: orb.d
        height: orb.d
        AbstractButton {
            id: tap
            anchors.fill: parent
            focusPolicy: Qt.StrongFocus
            enabled: orb.visual.tappable
            onClicked: orb.visual.tap()
            background: Rectangle {
                radius: width / 2
                gradient: Gradient {
                    orientation: Gradient.Vertical
                    GradientStop { position: 0; color: orb.base }
                    GradientStop { position: 1; color: orb.second }
                }
                rotation: -45
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: orb.ink
                    opacity: tap.pressed ? 0.14 : (tap.visualFocus ? 0.08 : 0)
                }
            }
            contentItem: Item {
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 0.28 * orb.d
                    height: width
                    padding: 0
                    visible: orb.visual.busy
                    running: visible
                    Material.accent: orb.ink
                }
                Column {
                    anchors.centerIn: parent
                    visible: !orb.visual.busy
                    spacing: 0.03 * orb.d
                    PowerIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        size: 0.34 * orb.d
                        color: orb.ink
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, 0.8 * orb.d)
                        horizontalAlignment: Text.AlignHCenter
                        textFormat: Text.PlainText
                        text: orb.visual.connected ? AppLocalizations.uiDisconnect : AppLocalizations.uiConnect
                        color: orb.ink
                        font.weight: Font.Bold
                        font.pixelSize: Math.max(12, Math.min(22, 0.13 * orb.d))
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 6
                        maximumLineCount: 1
                    }
                }
            }
        }
    }
}
