// A stand-in for a card of the account home (usage, node selector, outbound mode) in the pictures.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

Rectangle {
    id: card
    property string title
    property string value
    property string detail

    readonly property bool dark: Material.theme === Material.Dark
    implicitHeight: 76
    radius: 16
    color: dark ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(1, 1, 1, 0.92)
    border.color: dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0.1, 0.13, 0.25, 0.06)

    Column {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 2
        Label {
            width: parent.width
            text: card.title
            font.pixelSize: 12
            opacity: 0.6
            elide: Text.ElideRight
        }
        Label {
            width: parent.width
            text: card.value
            font.pixelSize: 15
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Label {
            width: parent.width
            text: card.detail
            font.pixelSize: 11
            opacity: 0.55
            visible: text.length > 0
            elide: Text.ElideRight
        }
    }
}
