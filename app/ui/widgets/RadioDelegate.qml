import QtQml

// The row is one radio choice (the radio replaces the item's leading widget). Tapping the selected radio
// reports changed(undefined).
QtObject {
    readonly property string kind: "radio"
    property var value
    property var groupValue
    signal changed(var value)
}
