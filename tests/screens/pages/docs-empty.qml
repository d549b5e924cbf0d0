// The knowledge base without articles.
import QtQuick
import QtQuick.Controls.Material
import Vesk

DocsPage {
    id: shot
    // The kit colours follow the picture's theme, as the client's theme sets them.
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }
    implicitWidth: 420
    implicitHeight: 760
    model: QtObject {
        property bool loading: false
        property string view: "empty"
        property var groups: []
        function refresh() {}
        function openArticle(g, i) {}
    }
}
