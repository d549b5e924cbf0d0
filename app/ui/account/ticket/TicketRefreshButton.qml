import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// The app bar's refresh icon: one turn every 700 ms while `turning`, and the running turn is finished before it
// stops, so the icon always ends upright. It stays enabled; a tap during a refresh starts another.
IconButton {
    property bool turning: false

    glyph: "\uF450"
    Accessible.name: AppLocalizations.refresh
    Material.foreground: KitColors.onSurface
    RotationAnimation on rotation {
        running: turning
        from: 0
        to: 360
        duration: 700
        loops: Animation.Infinite
        alwaysRunToEnd: true
    }
}
