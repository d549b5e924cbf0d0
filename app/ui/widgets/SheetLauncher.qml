import QtQuick
import QtQuick.Controls
import Vesk

// Opens secondary content in the form that suits the window: showSheet as a bottom sheet in the mobile
// view, showExtend as a page; both as a modal side sheet otherwise. `builder` is a component whose root
// has a `type` (the SheetKit form) and may call `close(result)`; `done(result)` hears how it ended.
QtObject {
    id: launcher

    // Where the launcher opens from (its window and page stack).
    property Item anchor: null

    // The sheets opened here that are still up. They go with the launcher: their content belongs to its page, and a
    // sheet closing after the page is gone would run its handlers in a torn-down context.
    // Entries { popup, onClosed }; the array is changed in place, so a closing sheet reaches it without the launcher.
    readonly property var openSheets: []
    Component.onDestruction: {
        for (const entry of launcher.openSheets.splice(0)) {
            entry.popup.closed.disconnect(entry.onClosed)
            entry.popup.destroy()
        }
    }

    readonly property Component sideSheet: Component { ModalSideSheet {} }
    readonly property Component bottomSheet: Component { BottomSheet {} }
    readonly property Component pageSheet: Component {
        Popup {
            id: page
            property Component content: null
            signal finished(var result)
            function finish(result) { page.finished(result); page.close() }
            x: 0
            y: 0
            width: parent ? parent.width : 0
            height: parent ? parent.height : 0
            padding: 0
            modal: true
            // Content that guards its way out is asked first.
            readonly property Item guard: contentItem && contentItem.item && contentItem.item.popScope
                                          ? contentItem.item.popScope : null
            closePolicy: guard ? Popup.NoAutoClose : Popup.CloseOnEscape
            contentItem: Loader { sourceComponent: page.content }
            Shortcut {
                sequence: "Esc"
                enabled: page.opened && page.guard !== null
                onActivated: page.guard.handleBackRequest(false)
            }
        }
    }

    function open(frame, builder, type, properties, done) {
        if (!anchor || !builder)
            return null
        const popup = frame.createObject(anchor.Overlay.overlay, properties)
        if (!popup)
            return null
        popup.content = builder
        let result
        popup.finished.connect((value) => { result = value })
        const sheets = launcher.openSheets
        const onClosed = () => {
            const at = sheets.findIndex((entry) => entry.popup === popup)
            if (at >= 0)
                sheets.splice(at, 1)
            if (typeof done === "function")
                done(result)
            popup.destroy()
        }
        sheets.push({ popup: popup, onClosed: onClosed })
        popup.closed.connect(onClosed)
        popup.open()
        const item = popup.contentItem.item
        if (item) {
            if (item.type !== undefined)
                item.type = type
            if (item.close !== undefined)
                item.close = (value) => popup.finish(value)
        }
        return popup
    }

    function showSheet(builder, done) {
        const type = SheetKit.typeForSheet(anchor ? anchor.Window.width : 0)
        return type === SheetKit.bottomSheet ? open(bottomSheet, builder, type, {}, done)
                                            : open(sideSheet, builder, type, { maxWidth: 360, blur: true }, done)
    }

    // props: { maxWidth (0 or absent: 360), blur (default true) }
    function showExtend(builder, props, done) {
        const type = SheetKit.typeForExtend(anchor ? anchor.Window.width : 0)
        if (type === SheetKit.page)
            return open(pageSheet, builder, type, {}, done)
        const options = props || {}
        return open(sideSheet, builder, type, {
            maxWidth: SheetKit.maxWidth(options.maxWidth || 0),
            blur: options.blur === undefined ? true : options.blur
        }, done)
    }
}
