import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// One custom routing rule: its kind, its content (a rule set for RULE-SET, none for MATCH), where matching
// traffic goes (a sub rule for SUB-RULE) and, for the kinds that take them, the two options. Confirm closes with
// {id, value} once every visible field is filled in; dismissing gives nothing.
CommonDialog {
    id: root

    // As the caller hands them over: the profile's snippet as JSON and the rule being edited (empty id: new).
    property string snippet: ""
    property string ruleId: ""
    property string ruleValue: ""

    title: AppLocalizations.addRule

    RuleDialogModel {
        id: rule
    }
    Component.onCompleted: rule.load(root.snippet, root.ruleId, root.ruleValue)

    component EntryField: ComboBox {
        id: entryField
        property string label: ""
        property string value: ""
        property string errorText: ""
        signal edited(string text)
        editable: true
        implicitHeight: 48
        editText: value
        onEditTextChanged: if (editText !== value) edited(editText)
        onActivated: (index) => edited(textAt(index))
        popup.height: Math.min(250, popup.contentItem.implicitHeight + popup.topPadding + popup.bottomPadding)
    }

    Column {
        width: root.box.width
        spacing: 12

        TonalButton {
            objectName: "kindButton"
            text: rule.kindName
            onClicked: DialogKit.openOptions(AppLocalizations.ruleName, [...Array(rule.kindKeywords.length).keys()],
                                             rule.kindKeywords, rule.kindIndex, (value) => {
                                                 if (value !== undefined)
                                                     rule.kindIndex = value
                                             })
        }

        Label {
            visible: rule.showsRuleProvider
            textFormat: Text.PlainText
            text: AppLocalizations.ruleProviders
            font.pixelSize: 12
            color: KitColors.onSurfaceVariant
        }
        EntryField {
            visible: rule.showsRuleProvider
            width: parent.width
            model: rule.ruleProviders
            value: rule.ruleProvider
            onEdited: (text) => rule.ruleProvider = text
        }
        Label {
            visible: rule.showsRuleProvider && rule.ruleProviderError.length > 0
            textFormat: Text.PlainText
            text: rule.ruleProviderError
            color: KitColors.error
            font.pixelSize: 12
        }

        Label {
            visible: rule.showsContent
            textFormat: Text.PlainText
            text: AppLocalizations.content
            font.pixelSize: 12
            color: KitColors.onSurfaceVariant
        }
        TextField {
            visible: rule.showsContent
            width: parent.width
            placeholderText: AppLocalizations.content
            text: rule.content
            onTextEdited: rule.content = text
        }
        Label {
            visible: rule.showsContent && rule.contentError.length > 0
            textFormat: Text.PlainText
            text: rule.contentError
            color: KitColors.error
            font.pixelSize: 12
        }

        Label {
            textFormat: Text.PlainText
            text: rule.showsSubRule ? AppLocalizations.subRule : AppLocalizations.ruleTarget
            font.pixelSize: 12
            color: KitColors.onSurfaceVariant
        }
        EntryField {
            visible: rule.showsSubRule
            width: Math.min(200, parent.width)
            model: rule.subRules
            value: rule.subRule
            onEdited: (text) => rule.subRule = text
        }
        EntryField {
            visible: rule.showsTarget
            width: Math.min(200, parent.width)
            model: rule.targets
            value: rule.target
            onEdited: (text) => rule.target = text
        }
        Label {
            readonly property string message: rule.showsSubRule ? rule.subRuleError : rule.targetError
            visible: message.length > 0
            textFormat: Text.PlainText
            text: message
            color: KitColors.error
            font.pixelSize: 12
        }

        Row {
            visible: rule.hasOptions
            spacing: 16
            CommonCard {
                objectName: "sourceIpCard"
                width: (root.box.width - 16) / 2
                height: 40
                radius: 8
                isSelected: rule.sourceIp
                pressAction: () => rule.sourceIp = !rule.sourceIp
                Label {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: AppLocalizations.sourceIp
                    color: KitColors.onSurface
                }
            }
            CommonCard {
                objectName: "noResolveCard"
                width: (root.box.width - 16) / 2
                height: 40
                radius: 8
                isSelected: rule.noResolve
                pressAction: () => rule.noResolve = !rule.noResolve
                Label {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: AppLocalizations.noResolve
                    color: KitColors.onSurface
                }
            }
        }
    }

    actions: [
        Button {
            flat: true
            text: AppLocalizations.confirm
            onClicked: {
                const result = rule.submitForResult()
                if (result !== undefined)
                    root.finish(result)
            }
        }
    ]
}
