// The brand skin's connect disc: a white disc inside two translucent rings on the brand gradient, with the
// power icon and caption in the readable primary while connected. A very light brand gets a border on the disc.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Item {
    id: disc
    property LiveConnectBinding visual: LiveConnectBinding {}
    property real size: 200
    property var tones: VeskUi.palette(false, "white", VeskUi.buildBrandText())

    readonly property real d: 0.6 * size
    readonly property color readable: tones.readablePrimary
    readonly property color shadowColor: VeskUi.mix(tones.secondary, "black", 0.4)

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.centerIn: parent
        width: 0.92 * disc.size
        height: width
        radius: width / 2
        color: Qt.rgba(1, 1, 1, 0.1)
    }
    Rectangle {
        anchors.centerIn: parent
        width: 0.76 * disc.size
        height: width
        radius: width / 2
        color: Qt.rgba(1, 1, 1, disc.visual.connected ? 0.22 : 0.14)
    }
    SkinRadial {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: 0.06 * disc.d
        diameter: disc.d * 1.44
        color: disc.shadowColor
        strength: 0.3
        innerStop: 0.55
    }
    // Focus and keys stay the button's own on the desktop.
    TVFocusable {
        anchors.centerIn: parent
        width: disc.d
        height: disc.d
        AbstractButton {
            id: tap
            anchors.fill: parent
            focusPolicy: Qt.StrongFocus
            enabled: disc.visual.tappable
            onClicked: disc.visual.tap()
            background: Rectangle {
                radius: width / 2
                color: "white"
                border.width: disc.tones.paleBrand ? 1.5 : 0
                border.color: Qt.rgba(disc.readable.r, disc.readable.g, disc.readable.b, 0.45)
                Behavior on color { ColorAnimation { duration: 200 } }
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: disc.readable
                    opacity: tap.pressed ? 0.12 : (tap.visualFocus ? 0.06 : 0)
                }
            }
            contentItem: Item {
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 0.28 * disc.d
                    height: width
                    padding: 0
                    visible: disc.visual.busy
                    running: visible
                    Material.accent: disc.readable
                }
                Column {
                    anchors.centerIn: parent
                    visible: !disc.visual.busy
                    spacing: 0.02 * disc.d
                    PowerIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        size: 0.36 * disc.d
                        color: disc.visual.connected ? disc.readable : "#9AA3B8"
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, 0.8 * disc.d)
                        horizontalAlignment: Text.AlignHCenter
                        textFormat: Text.PlainText
                        text: disc.visual.connected ? AppLocalizations.uiDisconnect : AppLocalizations.uiConnect
                        color: disc.visual.connected ? disc.readable : "#6B7489"
                        font.weight: Font.Bold
                        font.pixelSize: Math.max(11, Math.min(20, 0.12 * disc.d))
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 6
                        maximumLineCount: 1
                    }
                }
            }
        }
    }
}
