import QtQuick
import QtQuick.Controls

// Takes over back navigation of a page: a back request asks `popHandler` (a function returning a bool or a
// promise of one); true closes the page once, false keeps it.
// The page is closed through what holds it: the StackView it was pushed on, or else the nearest enclosing frame
// that offers registerPopScope(scope), unregisterPopScope(scope) and closePage() (a sheet, a page grown from a
// row). Such a frame sends its own back and close requests here first, so they cannot skip the question.
Item {
    id: root

    property var popHandler: null
    default property alias content: holder.data
    // The enclosing frame that this scope guards; found when the scope is complete.
    property Item frame: null
    // False once the scope is being destroyed: a late answer then pops nothing.
    property bool mounted: true

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    function findFrame() {
        for (let item = root.parent; item; item = item.parent) {
            if (typeof item.registerPopScope === "function" && typeof item.closePage === "function")
                return item
        }
        return null
    }
    // Closes the page without asking again (the question, if any, has been answered).
    function pop() {
        if (!root.mounted)
            return
        if (root.StackView.view)
            root.StackView.view.pop()
        else if (root.frame)
            root.frame.closePage()
    }
    function handleBackRequest(forced) {
        if (forced)
            return
        if (typeof popHandler !== "function") {
            root.pop()
            return
        }
        const decide = (allowed) => {
            // Closed by other means meanwhile: nothing to pop.
            if (allowed === true)
                root.pop()
        }
        const answer = popHandler()
        if (answer && typeof answer.then === "function")
            answer.then(decide)
        else
            decide(answer)
    }

    Component.onCompleted: {
        root.frame = root.findFrame()
        if (root.frame)
            root.frame.registerPopScope(root)
    }
    Component.onDestruction: {
        root.mounted = false
        if (root.frame)
            root.frame.unregisterPopScope(root)
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
