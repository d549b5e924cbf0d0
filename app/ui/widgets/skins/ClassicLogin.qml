// The classic skin's login page: the login page's own widgets in one column at most 400 wide over the account
// background, under a transparent app bar.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: page
    property LoginSlots slots: LoginSlots {}
    readonly property bool dark: Material.theme === Material.Dark
    readonly property color textPrimary: dark ? "#F3F6FC" : "#0E1524"
    readonly property color textSecondary: dark ? "#8B95A5" : "#5A6379"

    implicitWidth: 400
    implicitHeight: 760
    color: dark ? "#060910" : "#E7EDF9"

    component Piece: Loader {
        width: parent ? parent.width : 0
    }
    component Gap: Item {
        width: 1
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: page.dark ? "#0B1120" : "#F4F7FE" }
            GradientStop { position: 0.5; color: page.dark ? "#080C17" : "#EEF2F9" }
            GradientStop { position: 1; color: page.dark ? "#060910" : "#E7EDF9" }
        }
    }
    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.leftMargin: 28
        anchors.rightMargin: 28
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
            Gap { height: 28 }
            Piece { sourceComponent: page.slots.logo }
            Gap { height: 22 }
            Label {
                width: column.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.slots.title
                font.pixelSize: 26
                font.weight: Font.Bold
                color: page.textPrimary
            }
            Gap { height: 8 }
            Label {
                width: column.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.slots.subtitle
                font.pixelSize: 13
                color: page.textSecondary
            }
            Gap { height: 34 }
            Piece { sourceComponent: page.slots.emailLabel }
            Piece { sourceComponent: page.slots.emailField }
            Gap { height: 18 }
            Piece { sourceComponent: page.slots.passwordLabel }
            Piece { sourceComponent: page.slots.passwordField }
            Gap { height: 12 }
            Piece { sourceComponent: page.slots.optionsRow }
            Gap { height: 10; visible: page.slots.errorBanner !== null }
            Piece { sourceComponent: page.slots.errorBanner; visible: page.slots.errorBanner !== null }
            Gap { height: 20 }
            Piece { sourceComponent: page.slots.primaryButton }
            Gap { height: 20 }
            Piece { sourceComponent: page.slots.footer }
            Gap { height: 24 }
        }
    }
    LoginAppBar {
        id: bar
        width: parent.width
        slots: page.slots
        tint: page.textSecondary
    }
}
