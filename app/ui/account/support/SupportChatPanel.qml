import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The support chat's side panel: 420 px at the window's right edge over a dimmed barrier. SupportChat (C++) decides
// what it shows. The panel is never destroyed, so its web view (made once per chat session) keeps the conversation
// while the panel is closed and shows it again at once; a new session's handle replaces the view.
Popup {
    id: panel

    property QtObject chat: SupportChat
    property Item webView: null
    property string webViewHandle: ""

    parent: Overlay.overlay
    modal: true
    dim: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    // A popup hears Esc only while it holds the keyboard focus; without it the key went to the page beneath.
    focus: true
    width: parent ? Math.min(chat.panelWidth, parent.width) : chat.panelWidth
    height: parent ? parent.height : 600
    x: parent ? parent.width - width : 0
    y: 0
    padding: 0
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.26)
    }

    Connections {
        target: panel.chat
        function onOpenChanged() {
            if (panel.chat.open && !panel.opened)
                panel.open()
            else if (!panel.chat.open && panel.visible)
                panel.close()
        }
        function onChanged() {
            panel.syncWebView()
        }
        function onRunScript(script) {
            if (panel.webView)
                panel.webView.runJavaScript(script)
        }
    }
    onClosed: if (chat.open) chat.close()

    // Made from text so that the web-view module is loaded only when a chat is shown. The chat page may run no
    // plugins, reach no local files and gets no bridge into the client; its profile of its own keeps its cookies in
    // memory for this view only, and its guard keeps every request off this machine and its networks but for the
    // chat's own page. Windows it opens after a click go to the browser, and it cannot take the panel anywhere but
    // its own page.
    readonly property string webViewSource: "
import QtQuick
import QtWebEngine
WebEngineView {
    anchors.fill: parent
    profile: WebEngineProfile {}
    backgroundColor: 'white'
    settings.pluginsEnabled: false
    settings.javascriptEnabled: true
    settings.allowRunningInsecureContent: false
    settings.localContentCanAccessRemoteUrls: false
    settings.localContentCanAccessFileUrls: false
    onLoadingChanged: function(request) {
        if (request.status === WebEngineView.LoadSucceededStatus) {
            const script = SupportChat.loadFinished(request.url)
            if (script !== '')
                runJavaScript(script)
        } else if (request.status === WebEngineView.LoadFailedStatus) {
            SupportChat.loadFailed(request.errorString, true)
        }
    }
    onNavigationRequested: function(request) {
        if (!SupportChat.acceptNavigation(request.url, request.isMainFrame))
            request.reject()
    }
    onNewWindowRequested: function(request) { SupportChat.openWindow(request.requestedUrl, request.userInitiated) }
    onJavaScriptConsoleMessage: function(level, message) { SupportChat.consoleMessage(level, message) }
    // Sees each press on its way to the page without taking it.
    Item {
        anchors.fill: parent
        z: 1
        PointHandler { onActiveChanged: if (active) SupportChat.userGesture() }
    }
}"

    // Makes, keeps, moves or drops the web view so that it matches the chat's session and address.
    function syncWebView() {
        if (webView && webViewHandle !== chat.keepAlive) {
            webView.destroy()
            webView = null
        }
        if (chat.initialUrl.toString() === "")
            return
        // A view that could not be made or guarded is made again on a retry, not on the failure's own change.
        if (!webView && chat.hasError)
            return
        if (!webView) {
            try {
                webView = Qt.createQmlObject("import Vesk\n" + webViewSource, holder, "SupportChatWebView")
                if (!chat.guardProfile(webView.profile)) {
                    webView.destroy()
                    webView = null
                    chat.loadFailed("web view guard unavailable", true)
                    return
                }
                webViewHandle = chat.keepAlive
                chat.viewCreated()
            } catch (e) {
                chat.loadFailed(String(e), true)
                return
            }
        }
        if (webView.url.toString() !== chat.initialUrl.toString())
            webView.url = chat.initialUrl
    }

    background: Rectangle {
        color: Material.theme === Material.Dark ? "#141B2A" : "#FFFFFF"
    }

    contentItem: ColumnLayout {
        spacing: 0
        ToolBar {
            Layout.fillWidth: true
            Material.elevation: 0
            background: Item {}
            RowLayout {
                anchors.fill: parent
                ToolButton {
                    objectName: "supportChatClose"
                    text: "\u2715"
                    Accessible.name: AppLocalizations.close
                    onClicked: panel.close()
                }
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: AppLocalizations.onlineSupportTitle
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Item {
                id: holder
                anchors.fill: parent
                visible: !panel.chat.hasError
            }
            BusyIndicator {
                objectName: "supportChatBusy"
                anchors.centerIn: parent
                running: visible
                visible: !panel.chat.hasError && (panel.chat.initialUrl.toString() === "" || panel.chat.isLoading)
            }
            ColumnLayout {
                objectName: "supportChatError"
                visible: panel.chat.hasError
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 16
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    textFormat: Text.PlainText
                    text: "\uF028" // alert circle
                    font.family: "Material Design Icons"
                    font.pixelSize: 48
                    color: "#E53935"
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: "grey"
                    textFormat: Text.PlainText
                    text: panel.chat.errorMessage
                }
                Button {
                    objectName: "supportChatRetry"
                    Layout.alignment: Qt.AlignHCenter
                    highlighted: true
                    text: AppLocalizations.retry
                    onClicked: panel.chat.retry()
                }
            }
        }
    }
}
