import QtQml

// The row toggles a switch, which replaces the item's trailing widget.
QtObject {
    readonly property string kind: "switch"
    property bool value: false
    signal changed(bool value)
}
