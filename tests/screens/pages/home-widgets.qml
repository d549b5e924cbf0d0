// The account home's small widgets: the recommended apps (letter avatars, an emoji name, a long name, an app
// without a name), the first-connect hint over a stand-in button and the language menu open.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

Rectangle {
    id: shot
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }
    implicitWidth: 420
    implicitHeight: 560
    color: KitColors.surface

    RecommendAppsSection {
        y: 8
        width: parent.width
        dark: KitColors.dark
        apps: [
            { name: "Shadowrocket", logo: "", url: "https://example.com/a" },
            { name: "telegram", logo: "", url: "https://example.com/t" },
            { name: "🚀 Rocket", logo: "", url: "market://details?id=x" },
            { name: "Very Long Application Name", logo: "", url: "https://example.com/l" },
            { name: "", logo: "", url: "https://example.com/e" }
        ]
    }
    FirstConnectHint {
        x: (parent.width - width) / 2
        y: 230
        model: QtObject { property bool shown: true; function dismiss() {} }
        Rectangle {
            width: 140
            height: 140
            radius: 70
            color: KitColors.alpha(KitColors.primary, 60)
        }
    }
    LanguageSelector {
        id: selector
        x: shot.width - width - 180
        y: 400
        model: QtObject {
            property var entries: [
                { code: "zh_CN", name: "中文", flag: "🇨🇳", current: false },
                { code: "en", name: "English", flag: "🌐", current: true },
                { code: "ja", name: "日本語", flag: "🇯🇵", current: false },
                { code: "ru", name: "Русский", flag: "🇷🇺", current: false }
            ]
            function choose(code) {}
        }
        Component.onCompleted: Qt.callLater(selector.clicked)
    }
}
