import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// The add-node sheet's content: the tab selector, then the paste box or the manual form.
Flickable {
    id: form

    property AddNodeSheetModel sheet: AddNodeSheetModel {}
    signal finished()

    clip: true
    contentHeight: content.implicitHeight + 24
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: CommonScrollBar {}

    component Field: TextField {
        Layout.fillWidth: true
        font.pixelSize: 14
        topPadding: 10
        bottomPadding: 10
        selectByMouse: true
    }

    Connections {
        target: form.sheet
        function onDone() { form.finished() }
    }

    ColumnLayout {
        id: content
        x: 20
        width: form.width - 40
        spacing: 12

        Label {
            textFormat: Text.PlainText
            text: AppLocalizations.addYourNode
            font.pixelSize: 18
            font.weight: Font.Medium
        }
        TabBar {
            id: tabs
            Layout.fillWidth: true
            currentIndex: form.sheet.tab
            onCurrentIndexChanged: form.sheet.tab = currentIndex
            TabButton { text: AppLocalizations.pasteLink }
            TabButton { text: AppLocalizations.manualEntry }
        }

        // Paste tab.
        ColumnLayout {
            Layout.fillWidth: true
            visible: form.sheet.tab === 0
            spacing: 12
            TextArea {
                id: links
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(implicitHeight, 5 * 20 + topPadding + bottomPadding)
                placeholderText: "vless://…  ss://…  vmess://…  trojan://…  hysteria2://…"
                font.family: "JetBrains Mono"
                font.pixelSize: 13
                wrapMode: TextEdit.WrapAnywhere
                selectByMouse: true
            }
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: AppLocalizations.pasteLinkHint
                font.pixelSize: 12
                color: KitColors.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            Button {
                Layout.fillWidth: true
                highlighted: true
                // A lone "&" would mark a shortcut letter.
                text: AppLocalizations.parseAndAdd.replace(/&/g, "&&")
                onClicked: form.sheet.parseAndAdd(links.text)
            }
        }

        // Manual tab.
        ColumnLayout {
            Layout.fillWidth: true
            visible: form.sheet.tab === 1
            spacing: 10
            Label { textFormat: Text.PlainText; text: AppLocalizations.nodeName; font.pixelSize: 12; color: KitColors.onSurfaceVariant }
            Field { id: nodeName; placeholderText: AppLocalizations.nodeNameHint }
            Label { textFormat: Text.PlainText; text: AppLocalizations.protocolType; font.pixelSize: 12; color: KitColors.onSurfaceVariant }
            ComboBox {
                id: typeBox
                Layout.fillWidth: true
                model: form.sheet.types
                textRole: "label"
                valueRole: "key"
                currentIndex: Math.max(0, indexOfValue(form.sheet.type))
                onActivated: form.sheet.setType(currentValue)
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 3
                    spacing: 4
                    Label { textFormat: Text.PlainText; text: AppLocalizations.serverAddress; font.pixelSize: 12; color: KitColors.onSurfaceVariant }
                    Field { id: server; placeholderText: AppLocalizations.serverAddressHint }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 4
                    Label { textFormat: Text.PlainText; text: AppLocalizations.port; font.pixelSize: 12; color: KitColors.onSurfaceVariant }
                    Field {
                        id: port
                        placeholderText: "443"
                        inputMethodHints: Qt.ImhDigitsOnly
                    }
                }
            }
            Repeater {
                model: form.sheet.fields
                delegate: ColumnLayout {
                    id: fieldColumn
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 4
                    Label { textFormat: Text.PlainText; text: fieldColumn.modelData.label; font.pixelSize: 12; color: KitColors.onSurfaceVariant }
                    Field {
                        visible: !fieldColumn.modelData.choice
                        text: form.sheet.text(fieldColumn.modelData.key)
                        onTextEdited: form.sheet.setText(fieldColumn.modelData.key, text)
                    }
                    ComboBox {
                        visible: fieldColumn.modelData.choice
                        Layout.fillWidth: true
                        model: fieldColumn.modelData.options
                        currentIndex: Math.max(0, find(form.sheet.choice(fieldColumn.modelData.key)))
                        onActivated: form.sheet.setChoice(fieldColumn.modelData.key, currentText)
                    }
                }
            }
            Button {
                Layout.fillWidth: true
                Layout.topMargin: 4
                highlighted: true
                text: AppLocalizations.saveNode
                onClicked: form.sheet.saveManual(nodeName.text, server.text, port.text)
            }
        }
    }
}
