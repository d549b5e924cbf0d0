import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// One knowledge-base article: the header (title, category, date) and the cleaned body, as a complete document in
// the embedded web view or as a fragment in the rich-text renderer. Links leave the client only through the model's
// safe launch.
Page {
    id: page

    // An ArticlePageModel, or an object with the same members.
    property QtObject model: null
    // The client's own model only when none was given: pictures and tests bring theirs, and a real one would
    // start fetching.
    Component {
        id: ownModel
        ArticlePageModel {}
    }
    Component.onCompleted: if (!page.model) page.model = ownModel.createObject(page, { dark: KitColors.dark })
    // The document's colours follow the page's theme.
    Binding {
        target: page.model
        property: "dark"
        value: KitColors.dark
        when: page.model !== null
    }

    implicitWidth: 420
    implicitHeight: 720
    background: Rectangle { color: KitColors.surface }

    header: ToolBar {
        Material.background: KitColors.surface
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            IconButton {
                glyph: "\uF04D"
                Material.foreground: KitColors.onSurface
                onClicked: page.model.back()
            }
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: page.model ? page.model.title : ""
                font.pixelSize: 20
                color: KitColors.onSurface
                elide: Label.ElideRight
                maximumLineCount: 1
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 10
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: page.model ? page.model.title : ""
                font.pixelSize: 22
                font.bold: true
                wrapMode: Text.Wrap
                color: KitColors.onSurface
            }
            RowLayout {
                spacing: 8
                Rectangle {
                    implicitWidth: categoryText.implicitWidth + 16
                    implicitHeight: categoryText.implicitHeight + 6
                    radius: 4
                    color: KitColors.dark ? KitColors.alpha(KitColors.primary, 60) : "#E3F2FD"
                    Label {
                        id: categoryText
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: page.model ? page.model.category : ""
                        font.pixelSize: 12
                        color: KitColors.dark ? KitColors.onSurface : "#1565C0"
                    }
                }
                Label {
                    textFormat: Text.PlainText
                    text: "\uF150"
                    font.family: "Material Design Icons"
                    font.pixelSize: 14
                    color: KitColors.onSurfaceVariant
                }
                Label {
                    textFormat: Text.PlainText
                    text: page.model ? page.model.dateTime : ""
                    font.pixelSize: 12
                    color: KitColors.onSurfaceVariant
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: KitColors.divider
        }
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: !page.model ? null
                             : page.model.view === "web" ? web
                             : page.model.view === "content" ? content
                             : page.model.view === "error" ? failed
                             : page.model.view === "empty" ? empty : spinner
        }
    }

    Component {
        id: spinner
        Item { BusyIndicator { anchors.centerIn: parent; running: true } }
    }
    Component {
        id: failed
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 12
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: "\uF028"
                    font.family: "Material Design Icons"
                    font.pixelSize: 48
                    color: KitColors.error
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: AppLocalizations.mineDocsLoadFailed
                    color: KitColors.onSurface
                }
                Button {
                    Layout.alignment: Qt.AlignHCenter
                    flat: true
                    text: "<font face='Material Design Icons'>\uF450</font> " + AppLocalizations.mineDocsRetry
                    contentItem: Label {
                        text: parent.text
                        textFormat: Text.RichText
                        color: KitColors.primary
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: page.model.retry()
                }
            }
        }
    }
    Component {
        id: empty
        Item {
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 40
                textFormat: Text.PlainText
                text: AppLocalizations.docsNoContent
                color: KitColors.onSurfaceVariant
            }
        }
    }
    // Made from text so that the web-view module is loaded only when an article is shown in it. Every navigation
    // asks the model, which lets only the initial document through; links that would open a window after a click
    // go the same safe way out. Its profile of its own is guarded before the document loads. A failed load hands
    // the page to the fragment renderer.
    readonly property string webViewSource: "
import QtQuick
import QtWebEngine
WebEngineView {
    property QtObject model: null
    objectName: 'articleWebView'
    anchors.fill: parent
    profile: WebEngineProfile {}
    backgroundColor: 'transparent'
    onZoomFactorChanged: if (zoomFactor !== 1.0) zoomFactor = 1.0
    onNavigationRequested: function(request) {
        if (!model || !model.acceptNavigation(request.url))
            request.reject()
    }
    onNewWindowRequested: function(request) {
        if (model)
            model.openWindow(request.requestedUrl.toString(), request.userInitiated)
    }
    onLoadingChanged: function(info) {
        if (info.status === WebEngineView.LoadFailedStatus && model)
            model.loadFailed(true)
    }
}"
    Component {
        id: web
        Item {
            id: webHolder
            property Item view: null
            property bool shownDark: false
            // A web view per document: a theme change makes a new one with the document in the new colours.
            function rebuild() {
                if (view) {
                    view.destroy()
                    view = null
                }
                shownDark = page.model.dark
                const html = page.model.pageHtml
                if (html === "")
                    return
                try {
                    view = Qt.createQmlObject(page.webViewSource, webHolder, "ArticleWebView")
                    if (!page.model.guardProfile(view.profile)) {
                        view.destroy()
                        view = null
                        page.model.loadFailed(true)
                        return
                    }
                    view.model = page.model
                    view.loadHtml(html)
                } catch (e) {
                    page.model.loadFailed(true)
                }
            }
            // Once the page's bindings have settled, so that the first view already has the page's theme.
            Component.onCompleted: Qt.callLater(() => { if (!webHolder.view) webHolder.rebuild() })
            Connections {
                target: page.model
                function onChanged() {
                    if (page.model.view === "web" && page.model.dark !== webHolder.shownDark)
                        webHolder.rebuild()
                }
            }
        }
    }
    Component {
        id: content
        Flickable {
            id: flick
            clip: true
            contentWidth: width
            contentHeight: paper.height + 32
            ScrollBar.vertical: CommonAutoHiddenScrollBar {}
            // The article's own colours (code, containers, tables) are light ones: in the dark theme the body sits on
            // a light sheet so that they stay readable.
            Rectangle {
                id: paper
                x: 8
                y: 8
                width: flick.width - 16
                height: body.implicitHeight + 16
                radius: 8
                color: KitColors.dark ? "#f4f5f7" : "transparent"
                Text {
                    id: body
                    objectName: "articleFragment"
                    x: 8
                    y: 8
                    width: parent.width - 16
                    wrapMode: Text.Wrap
                    textFormat: Text.RichText
                    text: page.model.html
                    color: KitColors.dark ? "#1a1a1a" : KitColors.onSurface
                    linkColor: "#1976D2"
                    onLinkActivated: link => page.model.openLink(link)
                    HoverHandler {
                        cursorShape: body.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                    }
                }
            }
        }
    }
}
