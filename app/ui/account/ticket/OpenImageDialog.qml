import QtQuick
import QtQuick.Dialogs

// The system's open-file dialog limited to pictures: finished(url) when one was chosen, closed() otherwise.
Item {
    id: root

    property bool dismissible: true
    signal finished(var result)
    signal closed()

    function open() { dialog.open() }

    FileDialog {
        id: dialog
        fileMode: FileDialog.OpenFile
        nameFilters: ["Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"]
        onAccepted: {
            root.finished(dialog.selectedFile)
            root.closed()
        }
        onRejected: root.closed()
    }
}
