import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// The client's own title bar: drag to move, double click to maximise, pin, minimise, maximise and close.
// Every decision is the window model's; without one (a component loaded on its own) it only draws.
Rectangle {
    id: header

    property QtObject model: null
    readonly property bool maximized: model ? model.maximized : false
    readonly property bool pinned: model ? model.pinned : false
    readonly property color brand: "#29C9F2"

    implicitHeight: model ? model.headerHeight : 40
    implicitWidth: 400
    color: Material.background

    // The empty area: the window system moves the window once a drag starts.
    DragHandler {
        target: null
        grabPermissions: PointerHandler.CanTakeOverFromAnything
        onActiveChanged: if (active && header.model) header.model.startMove()
    }
    TapHandler {
        onDoubleTapped: if (header.model) header.model.toggleMaximize()
    }

    AppIcon {
        objectName: "appIcon"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
    }

    Row {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        WindowHeaderButton {
            objectName: "pinButton"
            glyph: "\uF403"
            glyphColor: header.pinned ? header.brand : header.Material.foreground
            outlined: !header.pinned
            onClicked: if (header.model) header.model.togglePin()
        }
        WindowHeaderButton {
            objectName: "minimizeButton"
            glyph: "\uF5B0"
            onClicked: if (header.model) header.model.minimize()
        }
        WindowHeaderButton {
            objectName: "maximizeButton"
            glyph: header.maximized ? "\uF5B2" : "\uF5AF"
            glyphSize: header.maximized ? 16 : 18
            onClicked: if (header.model) header.model.toggleMaximize()
        }
        WindowHeaderButton {
            objectName: "closeButton"
            Accessible.name: AppLocalizations.close
            glyph: "\uF5AD"
            hoverColor: "#E81123"
            hoverGlyphColor: "white"
            onClicked: if (header.model) header.model.requestClose()
        }
    }
}
