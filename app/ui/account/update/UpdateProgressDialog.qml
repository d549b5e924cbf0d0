import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The installer download's progress: it cannot be closed by the user except through its cancel button.
CommonDialogPopup {
    id: root

    // An UpdateProgressModel.
    property var model: null

    padding: 24
    width: Math.min(340, (parent ? parent.width : 340) - 48)
    background: Rectangle {
        radius: 28
        color: KitColors.dialogBackground
    }

    Connections {
        target: root.model
        function onCloseRequested() { root.finish(null) }
    }

    contentItem: ColumnLayout {
        spacing: 12
        ProgressBar {
            Layout.fillWidth: true
            Layout.topMargin: 8
            Material.accent: KitColors.primary
            indeterminate: root.model ? root.model.value < 0 : true
            value: root.model && root.model.value >= 0 ? root.model.value : 0
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: KitColors.onSurfaceVariant
            textFormat: Text.PlainText
            text: root.model ? root.model.text : ""
        }
        Button {
            Layout.alignment: Qt.AlignRight
            flat: true
            font.capitalization: Font.MixedCase
            Material.foreground: KitColors.primary
            text: AppLocalizations.cancel
            onClicked: if (root.model) root.model.cancel()
        }
    }
}
