import QtQml

// The row picks one option in a dialog; changed(undefined) when the dialog was dismissed or the selected
// option was tapped again.
QtObject {
    readonly property string kind: "options"
    property string title: ""
    property var options: []
    property var value
    // option -> text shown for it
    property var textBuilder: function (option) { return String(option) }
    signal changed(var value)
}
