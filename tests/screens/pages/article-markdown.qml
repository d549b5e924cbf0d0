// An article in the Markdown dialect: headings, a container, a list, a table, code, a quote and links.
import QtQuick
import QtQuick.Controls.Material
import Vesk

ArticlePage {
    id: shot
    // The kit colours follow the picture's theme, as the client's theme sets them.
    Binding {
        target: KitColors
        property: "dark"
        value: shot.Material.theme === Material.Dark
    }
    implicitWidth: 420
    implicitHeight: 760
    model: ArticlePageModel {
        article: ({ id: 3, category: "Guides", title: "Getting started", createdAt: 1765800000, body: "# Getting started\n\nInstall the client, sign in and press **Connect**.\n\n:::tip Good to know\nThe first connection picks the fastest node.\n:::\n\n## Steps\n- Download the installer\n- Run it\n- Sign in with *your* account\n\n| Platform | Version |\n|---|---|\n| Windows | 10+ |\n| Linux | x64 |\n\n```\nsubscribe --url \"https://example.com/sub\"\n```\n\n> Keep your subscription link private.\n\nSee [the help centre](https://example.com/help) or `inline code`." })
    }
}
