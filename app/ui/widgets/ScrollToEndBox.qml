import QtQuick
import Vesk

// Keeps `list` at its end while `items` change, until the user scrolls away; scrolling back to the very
// end resumes following. The choice is kept per `tag` for the life of the process.
Item {
    id: root

    property Flickable list: null
    property var items: []
    property int tag: 0

    ScrollToEndModel {
        id: model
        tag: root.tag
        items: root.items
        onScrollToEnd: {
            if (!root.list)
                return
            follow.to = Math.max(root.list.originY, root.list.originY + root.list.contentHeight - root.list.height)
            follow.restart()
        }
    }
    NumberAnimation {
        id: follow
        target: root.list
        property: "contentY"
        duration: 200
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1, 1]
    }
    Connections {
        target: root.list
        function onMovementStarted() { root.record() }
        function onMovementEnded() { root.record() }
    }
    function record() {
        const l = root.list
        model.userScrolled(l.contentY - l.originY, Math.max(0, l.contentHeight - l.height))
    }
}
