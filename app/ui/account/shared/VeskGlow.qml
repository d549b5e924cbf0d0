import QtQuick
import Vesk

// The account pages' glow: a circle fading from `color` at `glowOpacity` in its centre to nothing at its rim. It
// takes no pointer events, so taps reach what lies under it. It looks the same in both modes.
SkinRadial {
    property real glowOpacity: 1
    strength: glowOpacity
}
