import QtQuick
import QtQuick.Controls

// Stands for a page whose subsystem has not registered it yet: it names the route and nothing else.
Item {
    id: emptyRoute
    property string route: ""

    Label {
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: emptyRoute.route
        font.pixelSize: 18
        opacity: 0.6
    }
}
