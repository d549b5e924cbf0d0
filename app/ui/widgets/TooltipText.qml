import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vesk

// A one-line text that, when cut short, shows its full text in a tooltip above it on hover; a text that
// fits exactly gets none.
Label {
    id: root
    textFormat: Text.PlainText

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
        id: tip
        visible: root.cut && hover.hovered
        text: root.text
        y: -height - 4
        // The style's own content reads markup in the text; what is cut here is often text from outside.
        contentItem: Text {
            text: tip.text
            textFormat: Text.PlainText
            font: tip.font
            wrapMode: Text.Wrap
            color: tip.Material.toolTextColor
        }
    }
}
