import QtQuick
import QtQuick.Controls
import Vesk

// A one-line text that, when cut short, shows its full text in a tooltip above it on hover; a text that
// fits exactly gets none.
Label {
    id: root

    readonly property bool cut: TextKit.needsTooltip(width, metrics.advanceWidth)

    elide: Text.ElideRight
    maximumLineCount: 1

    TextMetrics {
        id: metrics
        font: root.font
        text: root.text
    }
    HoverHandler {
        id: hover
        enabled: root.cut
    }
    ToolTip {
        visible: root.cut && hover.hovered
        text: root.text
        y: -height - 4
    }
}
