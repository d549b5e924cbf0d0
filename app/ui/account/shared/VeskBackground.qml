import QtQuick
import Vesk

// The account pages' backdrop: the palette's vertical background gradient with a cyan glow past the top left and a
// violet one past the bottom right, half as strong in the light mode. The content goes on top.
Item {
    id: background
    default property alias content: holder.data
    readonly property real glowFactor: VeskColors.dark ? 1 : 0.5
    readonly property alias cyanGlow: cyan
    readonly property alias violetGlow: violet

    clip: true

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: VeskColors.bgTop }
            GradientStop { position: 1; color: VeskColors.bgBottom }
        }
    }
    VeskGlow {
        id: cyan
        objectName: "cyanGlow"
        x: -120
        y: -160
        diameter: 420
        color: VeskColors.brandCyan
        glowOpacity: 0.22 * background.glowFactor
    }
    VeskGlow {
        id: violet
        objectName: "violetGlow"
        x: background.width + 140 - diameter
        y: background.height + 180 - diameter
        diameter: 460
        color: VeskColors.brandViolet
        glowOpacity: 0.20 * background.glowFactor
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
