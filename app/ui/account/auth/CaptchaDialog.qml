import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// The captcha's dialog: the solver's page in the embedded web view, with the hint above it. The web view is made
// only while a run is open, so that screens and tests without the web-view runtime never load it. The page
// reaches the client through the one "captcha" object of its channel; it runs no plugins and no insecure
// content on its secure origin.
Popup {
    id: dialog

    readonly property QtObject solver: CaptchaSolver
    property Item webView: null

    parent: Overlay.overlay
    modal: true
    dim: true
    // Opened and closed by the solver's runs; a binding would break when the user closes the popup.
    Connections {
        target: dialog.solver
        function onChanged() {
            if (dialog.solver.open && !dialog.opened)
                dialog.open()
            else if (!dialog.solver.open && dialog.visible)
                dialog.close()
        }
    }
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    x: 24
    width: parent ? parent.width - 48 : 320
    height: Math.min(solver.dialogHeight, parent ? parent.height - 160 : solver.dialogHeight)
    y: parent ? Math.max(80, (parent.height - height) / 2) : 80
    padding: 0

    // Made from text so that the web-view module is loaded only when a captcha is shown. The page may run no
    // plugins, no insecure content on its secure origin, open no windows and reach no local files; the channel
    // publishes the one "captcha" handler.
    readonly property string webViewSource: "
import QtQuick
import QtWebEngine
WebEngineView {
    anchors.fill: parent
    backgroundColor: 'transparent'
    settings.pluginsEnabled: false
    settings.allowRunningInsecureContent: false
    settings.javascriptCanOpenWindows: false
    settings.javascriptCanAccessClipboard: false
    settings.localContentCanAccessRemoteUrls: false
    settings.localContentCanAccessFileUrls: false
    webChannel: CaptchaSolver.channel
    onLoadingChanged: function(request) {
        if (request.status === WebEngineView.LoadFailedStatus)
            CaptchaSolver.loadFailed(true, request.errorString)
    }
    onJavaScriptConsoleMessage: function(level, message) { CaptchaSolver.consoleMessage(level, message) }
}"

    function openWebView() {
        closeWebView()
        try {
            webView = Qt.createQmlObject("import Vesk\n" + webViewSource, holder, "CaptchaWebView")
            webView.loadHtml(solver.html, solver.baseUrl)
        } catch (e) {
            solver.loadFailed(true, String(e))
        }
    }
    function closeWebView() {
        if (webView) {
            webView.destroy()
            webView = null
        }
    }

    onOpened: openWebView()
    onClosed: {
        closeWebView()
        // Closed by the user while the run is open: the run is cancelled.
        if (solver.open)
            solver.dismiss()
    }

    background: Rectangle {
        radius: 16
        color: Material.theme === Material.Dark ? "#141B2A" : "#FFFFFF"
    }

    contentItem: Item {
        Item {
            id: holder
            anchors.fill: parent
        }
        Label {
            anchors.top: parent.top
            anchors.topMargin: 8
            anchors.horizontalCenter: parent.horizontalCenter
            textFormat: Text.PlainText
            text: "请完成人机验证"
            font.pixelSize: 13
            opacity: 0.7
        }
    }
}
