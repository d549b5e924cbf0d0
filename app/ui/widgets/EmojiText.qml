import QtQuick
import QtQuick.Controls
import Vesk

// A text whose emoji are drawn in the colour emoji font; cut with an ellipsis after maxLines.
Label {
    id: root

    property string source: ""
    // 0: no limit
    property int lines: 0

    text: TextKit.emojiText(source)
    textFormat: Text.StyledText
    elide: Text.ElideRight
    maximumLineCount: lines > 0 ? lines : 2147483647
    wrapMode: lines === 1 ? Text.NoWrap : Text.Wrap
}
