// The orb skin's login page: the form in a translucent card under a glowing logo, on the home gradient.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: page
    property LoginSlots slots: LoginSlots {}
    property string brandText: VeskUi.buildBrandText()
    readonly property bool dark: Material.theme === Material.Dark
    readonly property var tones: VeskUi.palette(dark, Material.background, brandText)
    readonly property color ink: dark ? "white" : "#1B2140"
    readonly property color mutedInk: Qt.rgba(ink.r, ink.g, ink.b, 0.55)

    implicitWidth: 400
    implicitHeight: 760
    color: tones.orbBottom

    component Gap: Item {
        width: 1
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: page.tones.orbTop }
            GradientStop { position: 1; color: page.tones.orbBottom }
        }
    }
    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 16 + bar.height
        anchors.bottomMargin: 16
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonAutoHiddenScrollBar {}
        clip: true
        Column {
            id: column
            width: Math.min(400, scroller.width)
            x: (scroller.width - width) / 2
            y: Math.max(0, (scroller.contentHeight - implicitHeight) / 2)
            Gap { height: 40 }
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: logo.width + 28
                height: width
                SkinRadial {
                    anchors.fill: parent
                    diameter: parent.width
                    color: page.tones.primary
                    strength: 0.28
                }
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: 1.4
                    border.color: Qt.rgba(page.tones.primary.r, page.tones.primary.g, page.tones.primary.b, 0.45)
                }
                VeskLogo {
                    id: logo
                    objectName: "orbLoginLogo"
                    anchors.centerIn: parent
                    size: 66
                }
            }
            Gap { height: 22 }
            Label {
                width: column.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.slots.title
                font.pixelSize: 26
                font.weight: Font.Bold
                color: page.ink
            }
            Gap { height: 8 }
            Label {
                width: column.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.slots.subtitle
                font.pixelSize: 13
                color: page.mutedInk
            }
            Gap { height: 28 }
            Rectangle {
                width: column.width
                height: form.implicitHeight + 36
                radius: 24
                color: Qt.rgba(1, 1, 1, page.dark ? 0.05 : 0.85)
                border.color: Qt.rgba(page.ink.r, page.ink.g, page.ink.b, page.dark ? 0.08 : 0.06)
                SkinLoginForm {
                    id: form
                    x: 18
                    y: 20
                    width: parent.width - 36
                    slots: page.slots
                    button: Component {
                        SkinPrimaryButton {
                            action: page.slots.action
                            colors: [page.tones.primary, page.tones.secondary]
                            foreground: page.tones.onPrimary
                        }
                    }
                }
            }
            Gap { height: 24 }
        }
    }
    LoginAppBar {
        id: bar
        width: parent.width
        slots: page.slots
        tint: page.dark ? "#8B95A5" : "#5A6379"
    }
}
