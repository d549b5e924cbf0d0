import QtQml

// The row edits a text in a dialog; changed(undefined) when the dialog was dismissed.
QtObject {
    readonly property string kind: "input"
    property string title: ""
    property string value: ""
    // undefined: no reset value
    property var resetValue
    // text -> error message, or nothing when the text is fine
    property var validator
    signal changed(var value)
}
