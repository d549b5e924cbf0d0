// The product mark at the left of the desktop window header: the application icon in a 24 × 24 circle and the
// name. Until the icon asset ships, the circle shows the brand gradient.
import QtQuick
import QtQuick.Controls
import Vesk

Item {
    implicitWidth: row.implicitWidth + 8
    implicitHeight: Math.max(24, row.implicitHeight)

    Row {
        id: row
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Rectangle {
            width: 24
            height: 24
            radius: 12
            anchors.verticalCenter: parent.verticalCenter
            gradient: Gradient {
                GradientStop { position: 0; color: VeskBrand.primary }
                GradientStop { position: 1; color: VeskBrand.secondary }
            }
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: "Talmir"
        }
    }
}
