import QtQuick
import QtQuick.Controls.Material
import Vesk

// The support chat's side panel over the window, while the chat page is prepared.
Rectangle {
    id: galleryRoot
    Binding {
        target: KitColors
        property: "dark"
        value: galleryRoot.Material.theme === Material.Dark
    }
    anchors.fill: parent
    color: KitColors.surface

    Label {
        anchors.centerIn: parent
        text: AppLocalizations.onlineSupport
        opacity: 0.5
    }
    SupportChatPanel {
        id: panel
        chat: QtObject {
            property bool open: true
            property bool isLoading: true
            property bool hasError: false
            property string errorMessage: AppLocalizations.webviewLoadFailed + "\n" + AppLocalizations.webviewLoadTimeoutRetry
            property url initialUrl: ""
            property string keepAlive: "screens"
            property int panelWidth: 420
            signal openChanged()
            signal changed()
            signal runScript(string script)
            function close() {}
            function retry() {}
            function viewCreated() {}
        }
    }
    Component.onCompleted: panel.open()
}
