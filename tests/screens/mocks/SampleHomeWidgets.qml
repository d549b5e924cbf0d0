import QtQuick
import Vesk

// The account home widgets' models with fixed sample values: two notices in the banner, a node, rule mode.
QtObject {
    property QtObject banner: QtObject {
        property bool shown: true
        property bool showClose: false
        property string title: "<b>春节期间服务安排</b> / Holiday service notice"
        property bool titleIn: true
        property int index: 0
        function start() {}
        function open() {}
        function close() {}
    }
    property QtObject node: QtObject {
        property string view: "node"
        property string value: "🇭🇰 香港 HK 01"
        property bool importing: false
        property bool sheetOpen: false
        signal closeSheet()
        function start() {}
        function open() {}
        function sheetClosed() {}
        function updateNodes() {}
        function testLatency() {}
    }
    property QtObject mode: QtObject {
        property string mode: "rule"
        property string modeName: AppLocalizations.rule
        function choose(next) { mode = next; modeName = AppLocalizations[next] }
    }
}
