import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vesk

// The installer download's progress: it cannot be closed by the user except through its cancel button.
CommonDialog {
    id: root

    // An UpdateProgressModel.
    property var model: null

    Connections {
        target: root.model
        function onCloseRequested() { root.finish(null) }
    }

    Column {
        width: root.box.width
        spacing: 12
        ProgressBar {
            width: parent.width
            indeterminate: root.model ? root.model.value < 0 : true
            value: root.model && root.model.value >= 0 ? root.model.value : 0
        }
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            color: KitColors.onSurfaceVariant
            text: root.model ? root.model.text : ""
        }
    }

    actions: [
        Button {
            flat: true
            text: AppLocalizations.cancel
            onClicked: if (root.model) root.model.cancel()
        }
    ]
}
