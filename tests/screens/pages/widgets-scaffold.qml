import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// The page frame searching: the search field with a query, keyword chips, the loading bar, a floating button.
CommonScaffold {
    id: page
    // The kit's colours follow the window's light or dark theme.
    Binding {
        target: KitColors
        property: "dark"
        value: page.Material.theme === Material.Dark
    }
    anchors.fill: parent
    title: AppLocalizations.proxies

    PageMixin {
        id: mixin
        page: page
        searchable: true
        actions: [refresh]
        floatingActionButton: fab
        // Installing the page resets the search state, so the search starts once the page is in.
        onInstalled: {
            page.scaffoldState.startSearch()
            page.scaffoldState.editSearchText("hk")
            page.scaffoldState.addKeyword("DIRECT")
            page.scaffoldState.addKeyword("Selector")
            page.scaffoldState.addKeyword(AppLocalizations.proxyGroup)
            page.scaffoldState.beginLoading()
        }
    }
    Component {
        id: refresh
        IconButton { glyph: "\uF450" }
    }
    Component {
        id: fab
        FloatWrapper {
            RoundButton {
                width: 56
                height: 56
                highlighted: true
                text: "\uF415"
                font.family: "Material Design Icons"
                font.pixelSize: 24
            }
        }
    }

    ListView {
        anchors.fill: parent
        model: ["🇭🇰 香港 01 · IEPL", "🇯🇵 Tokyo 02", "🇺🇸 Los Angeles 03 — a rather long node name that wraps", "🇸🇬 Singapore 04"]
        delegate: ListItem {
            required property string modelData
            width: ListView.view.width
            title: modelData
            subtitle: "Shadowsocks · 38 ms"
            tapAction: () => {}
        }
    }

    Component.onCompleted: mixin.initPageState()
}
