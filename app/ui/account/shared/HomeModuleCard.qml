import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Vesk

// A compact card of the account home that shows one setting and its current value: an icon bubble, a label, the
// value on one eliding line and a trailing icon. Its accent comes from the enclosing HomeAccentScope (the brand
// cyan outside any); its light or dark look follows the ambient theme. The tap stays active while loading.
ItemDelegate {
    id: card

    property string glyph: ""
    property string label: ""
    property string value: ""
    property string trailingGlyph: ""
    property bool loading: false
    // The value is a name from the subscription (a node's): cut with an ellipsis where the card is narrow, as
    // names are everywhere; the card's own texts are never meant to be cut.
    property bool valueMayCut: false
    // Transparent means the defaults: the accent for the icon, the foreground for the value.
    property color valueColor: "transparent"
    property color iconColor: "transparent"
    readonly property bool dark: Material.theme === Material.Dark
    readonly property color accent: HomeAccentScope.accent
    readonly property color ink: iconColor.a > 0 ? iconColor : accent
    readonly property var fill: VeskColors.homeModuleColors(dark, accent)

    // The texts follow the brightness of the theme around the card, as the home around it does; the kit's scheme
    // follows the app's theme, which a skin's home body may not share.
    readonly property color onSurface: dark ? "#F3F6FC" : "#0E1524"
    readonly property color onSurfaceVariant: dark ? "#8B95A5" : "#5A6379"

    function tint(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    implicitWidth: 180
    implicitHeight: 58
    padding: 0
    leftPadding: 12
    rightPadding: 12
    topPadding: 13
    bottomPadding: 13

    background: Item {
        RectangularGlow {
            anchors.fill: parent
            anchors.margins: 6
            glowRadius: 10
            cornerRadius: 18 + glowRadius
            color: card.tint(card.accent, card.dark ? 0.12 : 0.10)
        }
        Rectangle {
            id: shape
            anchors.fill: parent
            radius: 18
            visible: false
        }
        LinearGradient {
            objectName: "moduleCardFill"
            anchors.fill: parent
            start: Qt.point(0, 0)
            end: Qt.point(width, height)
            source: shape
            gradient: Gradient {
                GradientStop { position: 0; color: card.fill[0] }
                GradientStop { position: 1; color: card.fill[1] }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 18
            border.width: 1
            border.color: card.tint(card.accent, card.dark ? 0.30 : 0.22)
            color: card.down ? card.tint(card.accent, 0.12) : card.hovered ? card.tint(card.accent, 0.06) : "transparent"
            Behavior on color { ColorAnimation { duration: 200 } }
        }
    }

    contentItem: RowLayout {
        spacing: 0
        Rectangle {
            objectName: "moduleCardBubble"
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            radius: 15
            color: card.dark ? card.tint(card.ink, 0.22) : Qt.rgba(1, 1, 1, 0.7)
            BusyIndicator {
                objectName: "moduleCardSpinner"
                anchors.fill: parent
                anchors.margins: 7
                padding: 0
                running: card.loading
                visible: card.loading
                Material.accent: card.ink
            }
            Label {
                anchors.centerIn: parent
                visible: !card.loading
                textFormat: Text.PlainText
                text: card.glyph
                font.family: "Material Design Icons"
                font.pixelSize: 17
                color: card.ink
            }
        }
        Item { Layout.preferredWidth: 9 }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: card.label
                font.pixelSize: 11
                color: card.onSurfaceVariant
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                objectName: "moduleCardValue"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: card.value
                property bool mayCut: card.valueMayCut
                font.pixelSize: 14
                font.weight: Font.Bold
                color: card.valueColor.a > 0 ? card.valueColor : card.onSurface
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Item { Layout.preferredWidth: 2 }
        Label {
            textFormat: Text.PlainText
            text: card.trailingGlyph
            font.family: "Material Design Icons"
            font.pixelSize: 18
            color: card.onSurfaceVariant
        }
    }
}
