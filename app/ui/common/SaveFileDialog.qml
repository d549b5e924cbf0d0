import QtQuick
import QtQuick.Dialogs
import Vesk

// The system's save-file dialog behind Picker: finished(url) when a file was chosen, closed() otherwise.
Item {
    id: root

    property bool dismissible: true
    property string suggestedName: ""
    property url startFolder
    signal finished(var result)
    signal closed()

    function open() { dialog.open() }

    FileDialog {
        id: dialog
        fileMode: FileDialog.SaveFile
        // The toolkit's own dialog (a desktop without a platform one) labels its button "Open" in every mode.
        acceptLabel: AppLocalizations.save
        nameFilters: ["*"]
        currentFolder: root.startFolder
        selectedFile: root.suggestedName.length > 0 && root.startFolder.toString().length > 0
                      ? root.startFolder + "/" + root.suggestedName : ""
        onAccepted: {
            root.finished(dialog.selectedFile)
            root.closed()
        }
        onRejected: root.closed()
    }
}
