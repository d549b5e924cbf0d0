import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The standard message box; every decision lives in its MessageDialogModel.
CommonDialogPopup {
    id: root

    property var model: null

    Connections {
        target: root.model
        function onClosed() { root.close() }
    }
    onClosed: if (root.model) root.model.dismiss()

    contentItem: ColumnLayout {
        spacing: 16

        Label {
            text: root.model ? root.model.title : ""
            font.pixelSize: 20
            font.weight: Font.Medium
            Layout.maximumWidth: 300
            elide: Text.ElideRight
        }

        ScrollView {
            Layout.preferredWidth: 300
            Layout.maximumHeight: 200
            Layout.preferredHeight: Math.min(200, messageText.implicitHeight)
            clip: true

            TextEdit {
                id: messageText
                width: 300
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.pixelSize: 14
                color: palette.windowText
                text: root.model ? root.model.message : ""
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            Button {
                flat: true
                visible: root.model ? root.model.cancelable : false
                text: root.model ? root.model.cancelText : ""
                onClicked: root.model.cancel()
            }
            Button {
                flat: true
                text: root.model ? root.model.confirmText : ""
                onClicked: root.model.confirm()
            }
        }
    }
}
