import QtQuick
import QtQuick.Controls
import Vesk

// The container transform: the closed view (`source`) grows into the page built by `openBuilder` while
// the page fades in inside it (300 ms), and shrinks back on close. The page gets `container` to call
// closeContainer(result). While the page is open the closed view keeps its place, hidden.
Item {
    id: root

    property Item source: null
    property Component openBuilder: null
    property int transitionDuration: 300
    // Told the page's result after it closed.
    signal containerClosed(var result)

    property Popup route: null

    // The page area the row grows into: the window's content below its header (title-bar buttons and drag area
    // stay usable while the page is open), or the whole window without one.
    function pageArea() {
        if (!source)
            return null
        return source.ApplicationWindow.contentItem || source.Window.contentItem
    }
    // The row's rectangle in the page area; measured at every opening and again at every closing, so a row that
    // moved meanwhile is grown from and shrunk into its present place.
    function measure(area) {
        return source.mapToItem(area, 0, 0, source.width, source.height)
    }
    function openContainer() {
        // During a transition the open action does nothing: a tap on the moving row opens no second page.
        if (route || !source || !openBuilder)
            return
        const area = pageArea()
        if (!area)
            return
        route = routeComponent.createObject(area, { beginRect: measure(area) })
        if (route)
            route.open()
    }
    function closeContainer(result) {
        if (route)
            route.closeWith(result)
    }
    // The page lives in the window's content, outside the view that opened it: when that view goes (the page
    // beneath was left), the page goes with it instead of standing over whatever comes next with nothing behind it.
    Component.onDestruction: if (route) route.destroy()

    Component {
        id: routeComponent

        Popup {
            id: popup

            property rect beginRect
            property var result
            readonly property real p: motion.rectProgress
            readonly property real frameX: beginRect.x * (1 - p)
            readonly property real frameY: beginRect.y * (1 - p)
            readonly property real frameWidth: beginRect.width + (width - beginRect.width) * p
            readonly property real frameHeight: beginRect.height + (height - beginRect.height) * p

            function closeWith(value) {
                popup.result = value
                // The row may have moved while the page was open (a resize, a scroll): shrink into its new place.
                // A row that has left the tree keeps the rectangle measured at the opening.
                if (root.source && root.source.parent && popup.parent)
                    popup.beginRect = root.measure(popup.parent)
                popup.close()
            }

            x: 0
            y: 0
            width: parent ? parent.width : 0
            height: parent ? parent.height : 0
            padding: 0
            // Not modal: the window's header outside the page area keeps working; the page covers the rest.
            modal: false
            dim: false
            // Takes the keys while open, so that Esc closes this page and does not reach the navigator beneath,
            // which would leave the page under it.
            focus: true
            // A page that guards its way out (unsaved edits) is asked through its back button instead.
            closePolicy: openPage.item && openPage.item.popScope ? Popup.NoAutoClose : Popup.CloseOnEscape
            background: null

            OpenContainerMotion {
                id: motion
            }
            onAboutToShow: motion.status = OpenContainerMotion.Forward
            onOpened: motion.status = OpenContainerMotion.Completed
            onAboutToHide: motion.status = OpenContainerMotion.Reverse
            onClosed: {
                motion.status = OpenContainerMotion.Dismissed
                const value = popup.result
                root.route = null
                popup.destroy()
                root.containerClosed(value)
            }
            enter: Transition {
                NumberAnimation { target: motion; property: "value"; from: 0; to: 1; duration: root.transitionDuration }
            }
            exit: Transition {
                NumberAnimation { target: motion; property: "value"; to: 0; duration: root.transitionDuration }
            }

            contentItem: Item {
                Rectangle {
                    x: popup.frameX
                    y: popup.frameY
                    width: popup.frameWidth
                    height: popup.frameHeight
                    color: KitColors.surface
                    clip: true
                    antialiasing: true

                    // The closed view, drawn here while it moves; its own place stays empty meanwhile.
                    ShaderEffectSource {
                        width: popup.beginRect.width
                        height: popup.beginRect.height
                        transformOrigin: Item.TopLeft
                        scale: popup.beginRect.width > 0 ? parent.width / popup.beginRect.width : 1
                        sourceItem: root.source
                        hideSource: true
                        live: true
                        opacity: motion.closedOpacity
                        visible: motion.status !== OpenContainerMotion.Completed
                    }
                    Loader {
                        id: openPage
                        width: popup.width
                        height: popup.height
                        transformOrigin: Item.TopLeft
                        scale: popup.width > 0 ? parent.width / popup.width : 1
                        opacity: motion.openOpacity
                        sourceComponent: root.openBuilder
                        onLoaded: if (item.container !== undefined) item.container = root
                    }
                }
            }
        }
    }
}
