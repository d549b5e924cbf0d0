import QtQuick
import QtQuick.Controls
import Vesk

// Edit one text: Enter or Submit closes with the text as typed when it passes the check; Reset (offered
// when the opening text differs from the reset value) closes with the reset value.
CommonDialog {
    id: root

    property var model: null

    title: model ? model.title : ""
    onClosed: if (model) model.dismiss()

    Connections {
        target: root.model
        function onClosed() { root.close() }
    }

    TextArea {
        id: field
        width: parent ? parent.width : 0
        text: root.model ? root.model.text : ""
        focus: true
        // Inside the outlined box the text keeps clear of the border.
        leftPadding: 12
        rightPadding: 12
        topPadding: 8
        bottomPadding: 8
        wrapMode: TextEdit.WrapAnywhere
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
        // One to five lines.
        height: Math.min(implicitHeight, 5 * fontMetrics.lineSpacing + topPadding + bottomPadding)
        clip: true
        FontMetrics {
            id: fontMetrics
            font: field.font
        }
        background: Rectangle {
            radius: 4
            color: "transparent"
            border.width: field.activeFocus ? 2 : 1
            border.color: root.model && root.model.errorText.length > 0 ? KitColors.error : KitColors.outline
        }
        onTextChanged: if (root.model && text !== root.model.text) root.model.text = text
        Keys.onReturnPressed: (event) => { root.model.submit(); event.accepted = true }
        Keys.onEnterPressed: (event) => { root.model.submit(); event.accepted = true }
    }
    Label {
        width: parent ? parent.width : 0
        visible: text.length > 0
        textFormat: Text.PlainText
        text: root.model ? root.model.errorText : ""
        color: KitColors.error
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }

    actions: [
        Button {
            flat: true
            visible: root.model ? root.model.showReset : false
            text: AppLocalizations.reset
            onClicked: root.model.reset()
        },
        Item {
            visible: root.model ? root.model.showReset : false
            implicitWidth: 4
        },
        Button {
            flat: true
            text: AppLocalizations.submit
            onClicked: root.model.submit()
        }
    ]
}
