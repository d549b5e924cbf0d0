import QtQuick
import QtQuick.Controls
import Vesk

// The modal frame of every dialog shown through DialogService: centred on the root window over a dimmed
// barrier, fading and scaling in (150 ms) and out (75 ms). A dialog ends with finish(result); closing
// through the barrier (when dismissible) gives no result.
Popup {
    id: root

    property bool dismissible: true
    signal finished(var result)

    function finish(result) {
        root.finished(result)
        root.close()
    }

    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 24
    closePolicy: dismissible ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.NoAutoClose

    // The page behind the barrier is blurred (sigma 5 both ways), then dimmed.
    Overlay.modal: BlurBarrier {
        source: root.parent
    }

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.OutCubic }
            NumberAnimation { property: "scale"; from: 0.8; to: 1; duration: 150; easing.type: Easing.OutCubic }
        }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 75; easing.type: Easing.Linear }
    }
}
