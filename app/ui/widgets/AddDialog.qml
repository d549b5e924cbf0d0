import QtQuick
import QtQuick.Controls
import Vesk

// Edit one field (add or change a list entry): Confirm closes with the text as typed when it passes the
// field's check and is not empty.
CommonDialog {
    id: root

    property var model: null

    title: model ? model.title : ""
    onClosed: if (model) model.dismiss()

    Connections {
        target: root.model
        function onClosed() { root.close() }
    }

    Label {
        textFormat: Text.PlainText
        text: root.model ? root.model.label : ""
        bottomPadding: 4
        font.pixelSize: 12
        color: KitColors.onSurfaceVariant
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
        // One to three lines.
        height: Math.min(implicitHeight, 3 * fontMetrics.lineSpacing + topPadding + bottomPadding)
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
            text: AppLocalizations.confirm
            onClicked: root.model.submit()
        }
    ]
}
