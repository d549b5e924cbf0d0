// The knowledge base with two categories.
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
        property string view: "list"
        property var groups: [
            { category: "使用教程 Guides", articles: [
                { title: "Windows 客户端", date: "2026-12-15", index: 0 },
                { title: "Getting started with a rather long article title that needs to be cut", date: "2026-11-02", index: 1 } ] },
            { category: "FAQ", articles: [ { title: "Why does the first connection take longer?", date: "2025-06-30", index: 0 } ] }
        ]
        function refresh() {}
        function openArticle(g, i) {}
    }
}
