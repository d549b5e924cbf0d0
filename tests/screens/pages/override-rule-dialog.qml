import QtQuick
import QtQuick.Controls.Material
import Vesk

// The rule dialog editing an IP-CIDR rule with one of its options on.
Rectangle {
    id: pageRoot
    Binding { target: KitColors; property: "dark"; value: pageRoot.Material.theme === Material.Dark }
    implicitWidth: 480
    implicitHeight: 700
    color: KitColors.surface
    AddRuleDialog {
        id: dialog
        snippet: '{"proxy-groups":[{"name":"🚀 节点选择"},{"name":"Auto"}],"rule-providers":{"ads":{}}}'
        ruleId: "rule-2"
        ruleValue: "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"
    }
    Component.onCompleted: dialog.open()
}
