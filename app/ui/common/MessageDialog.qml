import QtQuick
import QtQuick.Controls
import Vesk

// The standard message box on the one dialog frame; every decision lives in its MessageDialogModel.
CommonDialog {
    id: root

    property var model: null

    title: root.model ? root.model.title : ""

    Connections {
        target: root.model
        function onClosed() { root.close() }
    }
    onClosed: if (root.model) root.model.dismiss()

    ScrollView {
        width: parent ? parent.width : 0
        height: Math.min(200, messageText.implicitHeight)
        clip: true

        TextEdit {
            id: messageText
            width: root.box.width
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font.pixelSize: 14
            color: KitColors.onSurface
            text: root.model ? root.model.message : ""
        }
    }

    actions: [
        Button {
            flat: true
            visible: root.model ? root.model.cancelable : false
            text: root.model ? root.model.cancelText : ""
            onClicked: root.model.cancel()
        },
        Button {
            flat: true
            text: root.model ? root.model.confirmText : ""
            onClicked: root.model.confirm()
        }
    ]
}
