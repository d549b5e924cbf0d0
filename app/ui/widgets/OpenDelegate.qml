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
    // False for a page that brings its own app bar (title, actions, back arrow): the row then adds no frame of
    // its own around it, so that one bar shows, not two.
    property bool framed: true
}
