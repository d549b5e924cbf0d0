import QtQml

// The row opens a page: a full page grown from the row in the mobile view, a side sheet otherwise.
QtObject {
    readonly property string kind: "open"
    property string title: ""
    // The page's content.
    property Component widget: null
    // The side sheet's maximum width; 0 for the default (360).
    property real maxWidth: 0
    property bool blur: true
}
