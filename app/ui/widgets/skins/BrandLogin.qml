// The brand skin's login page: the logo and the title on a brand-coloured header above a panel with the form.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects
import Vesk

Rectangle {
    id: page
    property LoginSlots slots: LoginSlots {}
    property string brandText: VeskUi.buildBrandText()
    readonly property bool dark: Material.theme === Material.Dark
    readonly property var tones: VeskUi.palette(dark, Material.background, brandText)
    readonly property color panelColor: dark ? "#141A2E" : "white"

    implicitWidth: 400
    implicitHeight: 760
    color: panelColor

    // From the top-left corner to the bottom-right one, whatever the box's proportions.
    component BrandGradient: Item {
        id: box
        property color from
        property color to
        LinearGradient {
            anchors.fill: parent
            start: Qt.point(0, 0)
            end: Qt.point(width, height)
            gradient: Gradient {
                GradientStop { position: 0; color: box.from }
                GradientStop { position: 1; color: box.to }
            }
        }
    }

    BrandGradient {
        width: parent.width
        height: parent.height * 0.45
        from: page.tones.brandTop
        to: page.tones.brandBottom
    }
    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonAutoHiddenScrollBar {}
        clip: true
        Column {
            id: column
            width: scroller.width
            BrandGradient {
                width: column.width
                height: header.implicitHeight
                from: page.tones.brandTop
                to: page.tones.brandBottom
                Column {
                    id: header
                    width: parent.width
                    Item { width: 1; height: bar.height + 36 }
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 66 + 24
                        height: width
                        radius: width / 2
                        color: Qt.rgba(1, 1, 1, 0.9)
                        VeskLogo {
                            objectName: "brandLoginLogo"
                            anchors.centerIn: parent
                            size: 66
                        }
                    }
                    Item { width: 1; height: 18 }
                    Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: page.slots.title
                        font.pixelSize: 26
                        font.weight: Font.Bold
                        color: page.tones.onBrand
                    }
                    Item { width: 1; height: 6 }
                    Label {
                        x: 24
                        width: parent.width - 48
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: page.slots.subtitle
                        font.pixelSize: 13
                        color: Qt.rgba(page.tones.onBrand.r, page.tones.onBrand.g, page.tones.onBrand.b, 0.8)
                    }
                    Item { width: 1; height: 28 }
                }
            }
            Rectangle {
                width: column.width
                height: Math.max(form.implicitHeight + 50, scroller.height - y)
                color: page.panelColor
                radius: 28
                // Only the top corners are round.
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: Math.min(28, parent.height)
                    color: parent.color
                }
                SkinLoginForm {
                    id: form
                    y: 26
                    width: Math.min(400, parent.width - 48)
                    x: (parent.width - width) / 2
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
        }
    }
    LoginAppBar {
        id: bar
        width: parent.width
        slots: page.slots
        tint: page.tones.onBrand
    }
}
