import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk

// Adds the user's own nodes: pasted share links, or a form for one node of a chosen protocol. Everything typed lives
// as long as the sheet is open.
DraggableSheet {
    id: sheet

    initialExtent: 0.78
    maxExtent: 0.95

    contentItem: Loader {
        active: sheet.opened || sheet.visible
        sourceComponent: AddNodeForm {
            onFinished: sheet.close()
        }
    }
}
