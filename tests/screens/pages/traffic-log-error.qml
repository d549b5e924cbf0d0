// The traffic log after a failed load: the scrubbed error text and the retry button.
import QtQuick
import QtQuick.Controls.Material
import Vesk

SubscriptionPage {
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
        property string error: "Exception: SDK 初始化未完成，请稍后再试或重启应用"
        property string view: "error"
        property var logs: []
        function fetchLogs() {}
    }
}
