import QtQuick
import QtQuick.Controls
import Vesk

// A small rounded badge of the ticket screens, tinted by its tone's name.
Rectangle {
    id: badge

    property string text: ""
    property string tone: "grey"
    readonly property color tint: tone === "teal" ? "#009688"
                                : tone === "orange" ? "#FB8C00"
                                : tone === "red" ? "#E53935"
                                : tone === "green" ? "#43A047" : "#9E9E9E"

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.14)
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.5)
    border.width: 1
    Label {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: badge.text
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: badge.tint
    }
}
