// What the narrow account shell hands a skin for its bottom bar. `items` holds objects with `icon`, an optional
// `activeIcon` (icon glyphs), an optional `iconFont` and
// `label`.
import QtQml

QtObject {
    property int currentIndex: 0
    property var items: []
    property bool showLogs: false
    signal select(int index)
}
